#include "battle/main/dungeon_io.h"

#include "battle/floor/battle_system.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit_object.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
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

#include <algorithm>

namespace dunvel::battle {

namespace {

constexpr int32_t kMessageEquip = 121;
constexpr int32_t kMessageUnequip = 122;
constexpr int32_t kMessageLocked = 126;
constexpr int32_t kMessagePutDown = 8;

// The record at `index` of the party items, or none.
data::item_t* party_record(int32_t index) {
    data::item_list_t& items = data::items_mut();
    if (index < 0 || static_cast<size_t>(index) >= items.records.size()) return nullptr;
    return &items.records[static_cast<size_t>(index)];
}

const data::item_t* party_record_const(int32_t index) {
    const data::item_list_t& items = data::items().value;
    if (index < 0 || static_cast<size_t>(index) >= items.records.size()) return nullptr;
    return &items.records[static_cast<size_t>(index)];
}

bool locked(const data::item_t& record) {
    return (record.flags & 0x21) == 0x21 && record.count_or_owner != 0;
}

// Unidentified (unless its kind is never identified by the walk) or only named.
bool needs_identification(const data::item_t& record) {
    const uint32_t state = record.flags & 0x18;
    if (state == 0x08) return true;
    return state == 0 && !(record.info && (record.info.flags_a() & 0x01) != 0);
}

// Every party record with the id becomes fully identified.
void mark_known(int32_t id) {
    data::clear_item_selection();
    for (data::item_t& record : data::items_mut().records)
        if (record.id == id) record.flags = (record.flags & ~0x18u) | 0x10u;
}

string_t item_message(int32_t id, const data::item_t& record) {
    btText::message_t m;
    btText::begin_message(m, id, 0);
    data::item_display_name(m, record);
    return btText::narrow_text(m);
}

bool holds(const unit::unit_t* unit, uint32_t kind) { return unit && unit->has_passive(info::passive{kind}); }

}  // namespace

int32_t throw_mode_skill_id(int32_t mode) {
    switch (mode) {
    case -1: return 0x1000002B;
    case 0: return 0x10000020;
    case 1: return 0x10000029;
    case 2: return 0x1000002A;
    default: return 0;
    }
}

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
                if (const info::skillinf_t own = info::find_skillinf(record.id)) return own;
            } else if (kind == 0x21000062) {
                id = 0x10000035;
            } else if (kind == 0x21000063) {
                id = 0x10000040 | (record.id & 0xFFBF);
            }
            break;
        default: break;
        }
    }
    if (holds(thrower, 128))
        if (const info::skillinf_t stronger = info::find_skillinf(id + 0x30)) return stronger;
    return info::find_skillinf(id);
}

void main_t::identify_on_pick_up(unit::unit_t& player, data::item_t& record) {
    if (!holds(&player, 144) || record.id == 0 || !needs_identification(record)) return;
    record.flags = (record.flags & ~0x18u) | 0x10u;
    mark_known(record.id);
}

io_t::~io_t() = default;

std::shared_ptr<unit::unit_t> io_t::leader() const { return system_ ? system_->current_player_unit() : nullptr; }

bool io_t::parameters_visible() { return !system_ || !system_->field_state.loss; }

bool io_t::has_passive_37() { return holds(leader().get(), 37); }

bool io_t::can_save() { return !system_ || system_->switches.save_disabled == 0; }

int32_t io_t::floor_word() { return system_ && system_->floor_record ? system_->floor_record->floor_type : 0; }

std::pair<double, double> io_t::player_hp() {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return {0.0, camp_.player_hp().second};
    const double maximum = unit->max_hp();
    const double value = unit->hp();
    return {value < 1.0 ? 0.0 : std::min(value, maximum), maximum};
}

std::pair<int32_t, int32_t> io_t::player_mp() {
    const auto& ivalues = data::ivalues().value;
    const int32_t limit = ivalues.size() >= 15 ? data::ivalue(14) : 0;
    const int32_t mp = data::status_data().parsed().mp;
    const auto clamp = [](int32_t value, int32_t top) { return value <= top ? std::max(value, 0) : top; };
    if (!leader()) return {0, clamp(mp, std::max(limit, 0))};
    return {clamp(mp, limit), limit};
}

data::param_block_t io_t::player_base_parameters() {
    if (const std::shared_ptr<unit::unit_t> unit = leader()) return unit->cached_stats();
    return base_parameters(player_id());
}

camp::value_list_t io_t::valet_ids_on_floor() {
    camp::value_list_t ids;
    if (!system_) return ids;
    for (const auto& [id, unit] : system_->units) {
        if (!unit || (unit->side_byte() & 0x02) == 0) continue;
        if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(unit.get())) ids.push_back(valet->valet_id());
    }
    return ids;
}

camp::value_list_t io_t::valet_entries() {
    camp::value_list_t entries;
    for (const auto& [id, valet] : data::valets().value) {
        const int32_t alive = unit_alive(id) ? 1 : 0;
        entries.insert(entries.end(), {id, valet.level, 0, 0, 0, id, alive});
    }
    return entries;
}

bool io_t::unit_alive(int32_t id) {
    if (!system_) return false;
    const auto it = system_->units.find(id);
    return it != system_->units.end() && it->second && it->second->hp() >= 1.0;
}

void io_t::auto_identify() {
    if (!holds(leader().get(), 143)) return;
    const auto& records = data::items().value.records;
    const bool any = std::any_of(records.begin(), records.end(),
                                 [](const data::item_t& r) { return r.id == 0 || needs_identification(r); });
    if (!any) return;
    data::clear_item_selection();
    std::vector<int32_t> ids;
    for (const data::item_t& record : records)
        if (record.id != 0 && needs_identification(record)) ids.push_back(record.id);
    for (const int32_t id : ids) mark_known(id);
}

bool io_t::skill_enabled(int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    return skill && unit && logic::can_use_skill(*unit, skill, false);
}

bool io_t::can_use_skill(int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    return skill && skill_usable(skill);
}

io_t::result_id io_t::use_skill(int32_t skill_id, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    return skill ? use_skill(skill) : refused;
}

namespace {

// The skill is a basic action and the unit's basic action is that skill.
bool is_own_basic_action(const unit::unit_t& unit, const info::skillinf_t& skill) {
    return (skill.reach_flags_a() & 0x80) != 0 && unit.basic_action_record().action_id == skill.id();
}

}  // namespace

io_t::result_id io_t::use_skill_or_repeat(int32_t skill_id, int32_t input) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!skill || !unit || !main_) return refused;
    if (!is_own_basic_action(*unit, skill)) return use_skill(skill_id, input);
    (void)main_->run_act_command(*unit, unit->take_repeat(), system_->state().current_info);
    main_->latches.just_acted = true;
    return handed_to_turn;
}

void io_t::identify(data::item_t& record) {
    if (record.id == 0) return;
    record.flags = (record.flags & ~0x18u) | 0x10u;
    mark_known(record.id);
}

bool io_t::leader_present() { return leader() != nullptr; }

bool io_t::valet_callable(int32_t id) {
    if (!leader_present() || unit_alive(id)) return false;
    const info::unitinf_t row = info::find_unitinf(id);
    return row && row.type() == 1 && data::valets().value.count(id) != 0;
}

int32_t io_t::item_use_state(int32_t index) {
    const data::item_t* record = party_record_const(index);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!record || !unit) return 0;
    if (record->info && (record->info.type() < 6 || record->info.type() > 10)) return 0;
    const info::skillinf_t skill = info::find_skillinf(record->id);
    if (!skill) return 0;
    return logic::skill_ready(*unit, skill) ? 1 : -1;
}

bool io_t::can_throw_item(int32_t index, int32_t strict) {
    const data::item_t* record = party_record_const(index);
    if (!record || locked(*record) || !record->info) return false;
    if ((record->info.flags_a() & 0x80) == 0) return false;
    if (strict != 0 && (record->info.flags_f() & 0x04) == 0) return false;
    const std::shared_ptr<unit::unit_t> unit = leader();
    return unit && logic::passive25_free(*unit);
}

io_t::result_id io_t::use(int32_t index, int32_t, const void*, const void*) {
    const data::item_t* record = party_record_const(index);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!record || !unit || !main_) return refused;
    const info::skillinf_t skill = info::find_skillinf(record->id);
    if (!skill) return refused;
    main_->run_queued_action(skill, index, 0);
    return handed_to_turn;
}

io_t::result_id io_t::equip_belonging(int32_t index, int32_t) {
    data::item_t* record = party_record(index);
    if (!record || !leader() || !system_) return refused;
    const data::equip_context_t context{[this] { return wards_curse(); }};
    const int32_t mode = data::items_mut().equip(*record, player_id(), true, &context);
    if (screen_i* screen = system_->presentation.screen.get())
        (void)screen->main_driver()->push(screen->log_line(command_serial(), item_message(kMessageEquip, *record)));
    return finish_equip(mode);
}

io_t::result_id io_t::finish_equip(int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    screen_i* screen = system_->presentation.screen.get();
    if (mode > 0 && screen) (void)screen->main_driver()->push(screen->set_hud_hp(unit->hp(), unit->max_hp(), true));
    if (mode == 2 && screen) {
        btText::message_t m;
        btText::begin_message(m, kMessageLocked, 0);
        (void)screen->main_driver()->push(screen->log_line(command_serial(), btText::narrow_text(m)));
    }
    if (main_) {
        act::order_list_t orders;
        main_->run_stay_command(orders, *unit, unit->take_repeat(), system_->state().current_info, -1);
    }
    return handed_to_turn;
}

io_t::result_id io_t::unequip_belonging(int32_t index) {
    data::item_t* record = party_record(index);
    if (!record || !system_) return refused;
    data::clear_item_selection();
    if (record->is_equipment() && record->count_or_owner != 0) record->unequip();
    if (screen_i* screen = system_->presentation.screen.get()) {
        const auto [hp, maximum] = player_hp();
        (void)screen->main_driver()->push(screen->set_hud_hp(hp, maximum, true));
        (void)screen->main_driver()->push(screen->log_line(command_serial(), item_message(kMessageUnequip, *record)));
    }
    return lists_changed;
}

std::optional<horizontal_t<int>> io_t::put_down_cell(const data::item_t& record) const {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !record.info) return std::nullopt;
    const logic::placement_request_t request{false, record.info.type(), unit::info_size(record.info),
                                             record.info.id(), system_};
    const unit::rect_t& area = unit->cell_area();
    return logic::find_free_cell({area.x0, area.z0}, unit->dir(), request);
}

bool io_t::can_put_down(int32_t index) {
    const data::item_t* record = party_record_const(index);
    return record && !locked(*record) && put_down_cell(*record).has_value();
}

io_t::result_id io_t::put_down_item(int32_t index, int32_t) {
    data::item_t* record = party_record(index);
    if (!record || locked(*record)) return refused;
    const std::optional<horizontal_t<int>> cell = put_down_cell(*record);
    if (!cell) return refused;
    screen_i* screen = system_->presentation.screen.get();
    data::clear_item_selection();
    if (record->is_equipment() && record->count_or_owner != 0) {
        record->unequip();
        if (screen) {
            const auto [hp, maximum] = player_hp();
            (void)screen->main_driver()->push(screen->set_hud_hp(hp, maximum, true));
        }
    }
    data::item_t single = *record;
    if (!single.is_equipment()) single.count_or_owner = 1;
    const system_t::item_spawn_t spawn = system_->add_floor_item(single.info, *cell, 6, single, {});
    if (!spawn.item) return refused;
    system_->item_actor_waits(spawn.chain, *spawn.item, {}, 0.0);
    if (screen) {
        (void)screen->sub_driver()->push(screen->log_line(command_serial(), item_message(kMessagePutDown, single)));
        (void)screen->sub_driver()->push(screen->se("sb050", 1.0f));
    }
    // True while a stack only shrank.
    return data::items_mut().erase(record, false) ? lists_changed : 0;
}

std::shared_ptr<unit::litem_t> io_t::prepare_throw(int32_t index, int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!info::find_skillinf(throw_mode_skill_id(mode)) || !unit) return nullptr;
    data::item_t* record = party_record(index);
    if (!record) return nullptr;
    data::clear_item_selection();
    if (locked(*record) || !record->info || (record->info.flags_a() & 0x80) == 0) return nullptr;
    if (!item_throw_skill(*record, unit.get())) return nullptr;
    screen_i* screen = system_->presentation.screen.get();
    if (record->is_equipment() && record->count_or_owner != 0) {
        record->unequip();
        if (screen) {
            const auto [hp, maximum] = player_hp();
            (void)screen->main_driver()->push(screen->set_hud_hp(hp, maximum, true));
        }
    }
    data::item_t thrown = *record;
    const bool whole = thrown.is_equipment() || thrown.count_or_owner < 2;
    if (!thrown.is_equipment()) thrown.count_or_owner = 1;
    const unit::rect_t& area = unit->cell_area();
    const system_t::item_spawn_t spawn = system_->add_floor_item(thrown.info, {area.x0, area.z0}, 6, thrown, {});
    if (!spawn.item) return nullptr;
    (void)data::items_mut().erase(record, whole);
    if (screen) (void)screen->main_driver()->push(screen->fade(spawn.item->id(), nullptr, 0, 0.0));
    return spawn.item;
}

io_t::result_id io_t::throw_item(int32_t index, int32_t, int32_t mode) {
    if (!main_) return refused;
    const std::shared_ptr<unit::litem_t> object = prepare_throw(index, mode);
    if (!object) return refused;
    const std::shared_ptr<unit::unit_t> unit = leader();
    const info::skillinf_t mode_skill = info::find_skillinf(throw_mode_skill_id(mode));
    const info::skillinf_t throw_skill = item_throw_skill(object->item, unit.get());
    const std::shared_ptr<data::item_t> item(object, &object->item);
    logic::use_t use(item, mode_skill, throw_skill, object);
    main_->run_queued_action(*unit, system_->state().current_info, use);
    return handed_to_turn;
}

bool io_t::item_index_valid(int32_t index) {
    const data::item_t* record = party_record_const(index);
    return record && !locked(*record) && record->info;
}

data::param_block_t io_t::base_parameters(int32_t unit_id) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (unit && static_cast<int32_t>(unit->id()) == unit_id) return unit->cached_stats();
    return camp_.base_parameters(unit_id);
}

bool io_t::wards_curse() { return holds(leader().get(), 107); }

bool io_t::skill_usable(const info::skillinf_t& skill) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!skill || !unit) return false;
    if (is_own_basic_action(*unit, skill)) return logic::passive25_free(*unit);
    if (skill.id() == 0x1000002C && !leader_present()) return false;
    return logic::skill_ready(*unit, skill);
}

int32_t io_t::use_skill(const info::skillinf_t& skill) {
    if (!skill || !leader() || !main_) return refused;
    main_->run_queued_action(skill, 0, 0);
    return handed_to_turn;
}

void io_t::show_caption_for(const std::weak_ptr<const void>& node) {
    const std::shared_ptr<const void> live = node.lock();
    screen_i* screen = system_ ? system_->presentation.screen.get() : nullptr;
    if (!live || !screen) return;
    const int32_t serial = data::ivalues().value.size() >= 8 ? data::ivalue(7) : 0;
    (void)screen->main_driver()->push(screen->show_caption(floor_name(serial), live));
}

std::shared_ptr<io_t> make_io_for(system_t& system, main_t& main) { return std::make_shared<io_t>(&system, &main); }

std::shared_ptr<io_t> make_io() {
    system_t* system = running_system();
    if (!system) return nullptr;
    const std::shared_ptr<main_i> driver = system->driver.lock();
    auto* main = dynamic_cast<main_t*>(driver.get());
    if (!main) return nullptr;
    ++command_serial();
    return make_io_for(*system, *main);
}

}  // namespace dunvel::battle
