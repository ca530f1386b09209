/*
 * Carries out what the item and status menus ask for in the camp, working on the shared item
 * containers, player record and status data. A menu call arrives through camp::io_t, camp_io_t
 * passes most item work to the shared bodies in data::io_t, and those call back through virtual
 * methods for base parameters and passive bonuses. Queries mostly read through the plain
 * accessors, while changes go through items_mut or container_mut. The acting methods do not repeat
 * every test of their can_ partners, so callers ask those first.
 */
#include "data/camp_io.h"

#include "data/game_services.h"
#include "data/level_table.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/text_source.h"
#include "data/unit_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::camp {

// The position in this array is the slot number, so an entry inserted in the middle shifts every
// later slot. Too few entries would still compile and leave empty names at the end, so
// io_slot_count must be kept in step.
const std::array<io_slot_t, io_slot_count> io_slots{{
    {"~io_t", ""},
    {"is_in_dungeon", "is_dungeon"},
    {"floor_state", ""},
    {"parameters_visible", "dungeon_query_a"},
    {"has_passive_37", ""},
    {"dungeon_flag", ""},
    {"can_save", ""},
    {"floor_word", ""},
    {"current_player", "player_id"},
    {"player_hp", ""},
    {"player_mp", ""},
    {"current_member_status", "player_level"},
    {"player_base_parameters", ""},
    {"equipment_view", "parameter_sheet"},
    {"player_parameter_sheet", ""},
    {"player_parameter_sheet_with", ""},
    {"player_parameter_sheet_plain", ""},
    {"valet_ids_on_floor", ""},
    {"valet_count_on_floor", ""},
    {"valet_entries", ""},
    {"unit_alive", ""},
    {"forward_to_facility", ""},
    {"auto_identify", ""},
    {"player_skill_entries", "player_skill_rows"},
    {"usable_skill_rows", ""},
    {"leader_cell_overlay", ""},
    {"reach_preview", ""},
    {"aimed_reach_preview", ""},
    {"unit_name", ""},
    {"skill_enabled", ""},
    {"use_skill", ""},
    {"skill_level_note", ""},
    {"can_use_skill", ""},
    {"use_skill_as_command", ""},
    {"use_skill_on_item", ""},
    {"use_skill_or_repeat", ""},
    {"identify", ""},
    {"can_add_item", "can_take"},
    {"add_item", "take"},
    {"can_discard", ""},
    {"discard", ""},
    {"can_raise_level", "can_change_level"},
    {"raise_level", "change_level"},
    {"can_move", ""},
    {"move", ""},
    {"leader_present", ""},
    {"valet_callable", ""},
    {"meddling_cells", ""},
    {"throw_spares_party", ""},
    {"throw_finds_target", ""},
    {"can_use_belonging", "can_use"},
    {"can_use_any", ""},
    {"can_throw_item", ""},
    {"can_equip_belonging", "can_equip_player"},
    {"can_equip_player_again", ""},
    {"can_unequip_belonging", "can_unequip_player"},
    {"can_put_down", ""},
    {"use", ""},
    {"throw_item", ""},
    {"use_item_as_command", ""},
    {"equip_belonging", "equip_player"},
    {"unequip_belonging", "unequip_player"},
    {"put_down_item", ""},
    {"item_record_ready", ""},
    {"can_throw_record", ""},
    {"can_take_underfoot", ""},
    {"can_pick_up", ""},
    {"item_index_valid", ""},
    {"item_kind_ok", ""},
    {"trap_underfoot", ""},
    {"use_underfoot_item", ""},
    {"throw_underfoot_item", ""},
    {"use_underfoot_item_as_command", ""},
    {"equip_underfoot_item", ""},
    {"pick_up_item", ""},
    {"swap_with_underfoot", ""},
    {"set_off_trap", ""},
    {"notice", ""},
    {"log_text", ""},
    {"show_manual", ""},
    {"base_parameters", ""},
    {"passive_bonuses", ""},
    {"player_passive_bonuses", ""},
    {"wards_curse", ""},
}};

// These five are fixed answers, not read from game data. camp_io_t does not override them, so in
// the camp saving is always allowed and auto_identify does nothing.
bool io_t::has_passive_37() { return false; }
bool io_t::dungeon_flag() { return false; }
bool io_t::can_save() { return true; }
int32_t io_t::floor_word() { return 0; }
void io_t::auto_identify() {}

// Goes through the virtual player_parameter_sheet, so an implementation that overrides that one
// method changes this and the plain form too.
parameter_sheet_t io_t::player_parameter_sheet_with(const data::item_t* candidate, bool replace, uint32_t colour) {
    return player_parameter_sheet(candidate, replace, colour);
}

parameter_sheet_t io_t::player_parameter_sheet_plain() { return player_parameter_sheet(nullptr, true, 0); }

bool io_t::can_use_any(int32_t index) { return can_use_belonging(index); }

}  // namespace dunvel::camp

namespace dunvel::data {

namespace {

// The record at index, or null outside the container.
item_t* record_at(item_list_t& list, int32_t index) {
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // The pointer leads into the list itself, so callers finish with it before they erase the
    // record.
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return nullptr;
    return &list.records[static_cast<size_t>(index)];
}

// The read-only way to the containers, used by the can_ queries; operations that change records
// use container_mut. An id other than these three gives null, which the queries answer with false.
const item_list_t* container_of(container_id id) {
    switch (id) {
    case container_id::items: return &items().value;
    case container_id::strage: return &strage().value;
    case container_id::delivery: return &delivery().value;
    default: return nullptr;
    }
}

const item_t* record_at(const item_list_t& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return nullptr;
    return &list.records[static_cast<size_t>(index)];
}

// Truncated toward zero, held inside 32 bits (not a number gives 0).
int32_t trunc_int(double value) {
    // Tested first because every comparison with not-a-number is false, and the cast at the end
    // would then be undefined. The two limits guard the same cast against values out of range;
    // -3.7 gives -3.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t level_cap_of_items() { return config_int(10, 99); }

// The level the level test compares: equipment's own, 0 for other records.
int32_t level_word(const item_t& record) { return record.is_equipment() ? record.level_int() : 0; }

// Asks only whether there is room to move in the wanted direction, not whether the whole delta
// fits. With a cap of 99, level 98 passes for +5 and change_level trims the step; level 99 fails
// for +1 but passes for -1. A delta of 0 is tested like a raise.
bool level_test(const item_t& record, int32_t delta) {
    const int32_t cap = level_cap_of_items();
    const int32_t level = level_word(record);
    return delta >= 0 ? level < cap : level > -cap;
}

}  // namespace

int32_t io_t::player_id() { return ivalue(0); }

camp::member_status_t io_t::player_level() {
    camp::member_status_t status;
    status.unit_id = player_id();
    const player_record_t& record = player_record().value;
    status.level = record.level;
    status.best_level = record.best_level;
    // From this level on, exp and exp_to_next stay 0.
    if (record.level < config_int(6, 1)) {
        status.exp = record.exp;
        // The table holds the total needed for the next level, so the remainder is a difference,
        // taken in 64 bits against overflow. It is held at 1 or more: with 500 needed, 480 gives
        // 20 and 520 gives 1.
        const int64_t next = static_cast<int64_t>(info::levelinf_exp(record.level + 1)) - record.exp;
        status.exp_to_next = static_cast<int32_t>(std::clamp<int64_t>(next, 1, std::numeric_limits<int32_t>::max()));
    }
    status.flag = 1;
    return status;
}

// Adds base, passive bonus and equipment for each parameter, then repeats the sum with the
// candidate to get the changes. The names come last, from the records the unit wears.
camp::parameter_sheet_t io_t::parameter_sheet(int32_t unit_id, const item_t* candidate, bool replace,
                                              uint32_t colour) {
    camp::parameter_sheet_t sheet;
    const param_block_t base = base_parameters(unit_id);
    const param_block_t bonus = passive_bonuses(unit_id, base);
    const item_list_t& list = items().value;
    const param_block_t equipped = equipment_parameters(base, unit_id, list, nullptr, false);
    for (size_t i = 0; i < 4; ++i) sheet.totals[i] = trunc_int(base[i] + bonus[i] + equipped[i]);
    if (candidate) {
        const param_block_t with = equipment_parameters(base, unit_id, list, candidate, replace);
        // Both sums are truncated before they are subtracted, so total plus delta is exactly the
        // total shown after the change. Sums of 10.6 and 11.2 give 10 and 11, a delta of 1, where
        // truncating the difference would give 0.
        for (size_t i = 0; i < 4; ++i) sheet.deltas[i] = trunc_int(base[i] + bonus[i] + with[i]) - sheet.totals[i];
    }
    // After this line a colour other than 0 implies a candidate, which the loop relies on when it
    // reads candidate->id.
    if (!candidate || !replace || !candidate->is_equipment()) colour = 0;
    // An owner of 0 means not worn, so unit 0 would match every unworn piece below. Totals and
    // deltas are already filled in.
    if (unit_id == 0) return sheet;
    for (const item_t& record : list.records) {
        // count_or_owner has two meanings: the wearer's unit id for equipment, the stack size for
        // other goods. The equipment test must therefore come before the comparison.
        if (!record.info || !record.is_equipment() || record.count_or_owner != unit_id) continue;
        const int32_t type = record.type();
        // Types 7, 8 and 9 are the equipment categories and fill names 0, 1 and 2; a category
        // without a worn record keeps an empty name.
        if (type < 7 || type > 9) continue;
        string_t& name = sheet.names[static_cast<size_t>(type - 7)];
        // Compares item ids, not records: a worn piece of the same kind as the candidate is shown
        // with the candidate's level.
        if (colour != 0 && record.id == candidate->id) {
            const string_t plain = record.long_name({0, 3, 8, 3, 8, true, false, false});
            // Splits the colour into its three bytes and writes the level with its sign: 0xFF8000
            // and level 3 add " [ff8000]+3[]" to the name.
            name = make_string("%s [%02x%02x%02x]%+d[]", plain.c_str(), (colour >> 16) & 0xFFu, (colour >> 8) & 0xFFu,
                               colour & 0xFFu, candidate->level_int());
        } else {
            name = record.long_name({0, 3, 8, 3, 8, true, true, false});
        }
    }
    return sheet;
}

camp::parameter_sheet_t io_t::player_parameter_sheet(const item_t* candidate, bool replace, uint32_t colour) {
    return parameter_sheet(player_id(), candidate, replace, colour);
}

bool io_t::can_take(const item_t& record) {
    // Equipment that someone wears cannot be taken. For other goods the same field is the count,
    // so it is not tested.
    if (record.is_equipment() && record.count_or_owner != 0) return false;
    return items().value.can_add(record) == item_result::ok;
}

int32_t io_t::take(const item_t& record) {
    return items_mut().add(record) ? camp::io_t::lists_changed : camp::io_t::refused;
}

// Only cursed equipment that is being worn is held back; a cursed piece nobody wears may go, and
// so may a worn piece without a curse.
bool io_t::can_discard(container_id container, int32_t index) {
    const item_list_t* list = container_of(container);
    const item_t* record = list ? record_at(*list, index) : nullptr;
    if (!record) return false;
    return !(record->is_cursed() && record->is_equipment() && record->count_or_owner != 0);
}

camp::result_pair_t io_t::discard(container_id container, int32_t index, int32_t count) {
    item_list_t* list = container_mut(container);
    item_t* record = list ? record_at(*list, index) : nullptr;
    if (!record) return {camp::io_t::refused, 0};
    int32_t removed = 0;
    // Takes units off a stack but leaves the last one, which goes with its record below. A stack
    // of 5 with count 3 ends at 2 and returns 3 here; a stack of 3 with count 3 loses 2 here and
    // the last by the erase, also returning 3.
    while (!record->is_equipment() && record->count_or_owner > 1 && removed < count) {
        --record->count_or_owner;
        ++removed;
    }
    // A count of 0 or less also ends here, with nothing removed and an amount of 0.
    if (removed >= count) return {camp::io_t::lists_changed, removed};
    // Taken off while the record still exists, since the erase below ends the use of this pointer.
    if (record->is_equipment() && record->count_or_owner != 0 && !record->is_cursed()) record->unequip();
    list->records.erase(list->records.begin() + index);
    return {camp::io_t::lists_changed, removed + 1};
}

bool io_t::can_change_level(container_id container, int32_t index, int32_t delta) {
    const item_list_t* list = container_of(container);
    const item_t* record = list ? record_at(*list, index) : nullptr;
    if (!record) return false;
    const int32_t type = record->type();
    if (type < 7 || type > 9) return false;
    return level_test(*record, delta);
}

camp::result_pair_t io_t::change_level(container_id container, int32_t index, int32_t delta) {
    if (delta == 0) return {camp::io_t::refused, 0};
    item_list_t* list = container_mut(container);
    if (!list) return {camp::io_t::refused, 0};
    item_t* record = record_at(*list, index);
    // These cases also answer lists_changed, with an amount of 0, so the amount and not the code
    // tells whether the level moved.
    if (!record || !level_test(*record, delta) || !record->is_equipment()) return {camp::io_t::lists_changed, 0};
    const int64_t cap = level_cap_of_items();
    const int64_t old_level = record->level_int();
    // Added in 64 bits so that a large delta cannot overflow before the cap is applied. With a cap
    // of 99, level 97 and +5 give 99 and a reported change of 2; level -98 and -5 give -99 and -1.
    const int64_t wanted = old_level + delta;
    const int64_t new_level = delta > 0 ? std::min(cap, wanted) : std::max(-cap, wanted);
    record->set_level_int(static_cast<int32_t>(new_level));
    return {camp::io_t::lists_changed, static_cast<int32_t>(new_level - old_level)};
}

bool io_t::can_move(container_id destination, container_id source, int32_t index) {
    const item_list_t* to = container_of(destination);
    const item_list_t* from = container_of(source);
    if (!to || !from) return false;
    const item_t* record = record_at(*from, index);
    // The destination decides, and it is given the source list as well as the record.
    return record && to->can_move(*from, record) == item_result::ok;
}

int32_t io_t::move(container_id destination, container_id source, int32_t index, bool whole_stack) {
    item_list_t* to = container_mut(destination);
    item_list_t* from = container_mut(source);
    if (!to || !from) return camp::io_t::refused;
    item_t* record = record_at(*from, index);
    if (!record) return camp::io_t::refused;
    (void)to->move_one(*from, record, whole_stack);
    // Says that both containers and the record were found. What move_one answers is dropped, so
    // can_move is the way to learn beforehand whether a move is possible.
    return camp::io_t::done;
}

bool io_t::can_equip_player(int32_t index, bool tolerate_curse) {
    const item_list_t& list = items().value;
    const item_t* record = record_at(list, index);
    if (!record) return false;
    // The code tells a curse apart from other obstacles, so only the curse can be overlooked; any
    // other code still gives false.
    const int32_t code = list.can_equip(*record, player_id());
    return code == item_result::ok || (tolerate_curse && code == item_result::cursed);
}

bool io_t::can_equip_player_again(int32_t index, bool tolerate_curse) { return can_equip_player(index, tolerate_curse); }

bool io_t::can_unequip_player(int32_t index, bool tolerate_curse) {
    const item_list_t& list = items().value;
    const item_t* record = record_at(list, index);
    if (!record) return false;
    const int32_t code = list.can_unequip(record);
    return code == item_result::ok || (tolerate_curse && code == item_result::cursed);
}

}  // namespace dunvel::data

namespace dunvel::camp {

namespace {

using data::item_t;

// The skill row an item of a use kind acts through: the first row of the
// skill with the item's id.
info::skillinf_t item_skill(const item_t& record) { return info::find_skillinf(record.id); }

}  // namespace

// The same figure fills both halves of the pair.
std::pair<double, double> camp_io_t::player_hp() {
    const double hp = std::max(data::status_data().parsed().hp, 0.0);
    return {hp, hp};
}

std::pair<int32_t, int32_t> camp_io_t::player_mp() {
    // The limit is raised to 0 first, so the result cannot be negative. With a limit of 50, a
    // stored 80 gives 50, -3 gives 0 and the unset mark INT32_MAX gives 50.
    const int32_t limit = std::max(data::ivalue(14), 0);
    const int32_t mp = data::status_data().parsed().mp;
    const int32_t value = mp == INT32_MAX ? limit : std::min(limit, std::max(mp, 0));
    return {value, value};
}

bool camp_io_t::forward_to_facility(int32_t value_a, const handle_t& object, int32_t value_b) {
    data::camp_facility_i* facility = data::camp_facility();
    if (!facility) return false;
    facility->on_event(value_a, object, value_b);
    // True means that a facility was there and was called, not that it acted on the event.
    return true;
}

data::skill_list_t camp_io_t::player_skill_entries() {
    // Goes by the best level, not the present one, so a drop in level alone takes no rows away.
    return data::skill_rows_for(player_id(), data::player_record().value.best_level, 0);
}

// Variant 1 is the second element of the id's list. An id with a single text gives an empty name;
// there is no fall back to the primary text.
string_t camp_io_t::unit_name(int32_t id) { return data::text_source().text_or(1, id, 1); }

bool camp_io_t::can_use_belonging(int32_t index) {
    data::item_list_t& list = data::items_mut();
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return false;
    const item_t& record = list.records[static_cast<size_t>(index)];
    // The info row is tested before use_kind is read from it.
    if (!record.info || record.is_equipment()) return false;
    switch (record.info.use_kind()) {
    // use refuses this kind, so a yes here does not mean that use will act on the record.
    case 2: return true;
    case 3: {
        // An item without a skill row is not usable; the row is tested before its action kind is
        // read.
        const info::skillinf_t row = item_skill(record);
        return row && row.action_kind() == 15;
    }
    case 4: {
        const info::skillinf_t row = item_skill(record);
        return row && (row.action_kind() == 15 || row.action_kind() == 14);
    }
    default: return false;
    }
}

io_t::result_id camp_io_t::use(int32_t index, int32_t, const void* target_a, const void* target_b) {
    data::item_list_t& list = data::items().value;
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return refused;
    const item_t& record = list.records[static_cast<size_t>(index)];
    // The targets are only tested for null. This method takes away the used unit and applies no
    // effect to them.
    if (!record.info || record.is_equipment() || !target_a || !target_b) return refused;
    const int32_t use_kind = record.info.use_kind();
    if (use_kind != 3 && use_kind != 4) return refused;
    const info::skillinf_t row = item_skill(record);
    if (!row) return refused;
    const int32_t kind = row.action_kind();
    // The same pairing as in can_use_belonging: action kind 15 for both use kinds, 14 for use kind
    // 4 only. The two must change together.
    if (!(kind == 15 || (kind == 14 && use_kind == 4))) return refused;
    // The changing accessor is called only after every refusal is past, so a refused use leaves
    // the belongings unflagged.
    data::item_list_t& changed = data::items_mut();
    item_t& target = changed.records[static_cast<size_t>(index)];
    // A stack of 3 becomes 2 and keeps its record. The last unit takes the record with it, and
    // used_up tells the caller that the index now names the following record or none.
    if (target.count_or_owner > 1) {
        --target.count_or_owner;
        return done;
    }
    changed.records.erase(changed.records.begin() + index);
    return used_up;
}

io_t::result_id camp_io_t::equip_belonging(int32_t index, int32_t) {
    data::item_list_t& list = data::items_mut();
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return refused;
    // Equipping can ask through this whether a revealed curse is lifted, without knowing which
    // implementation is behind it. The context is a local, so it is there only for the call.
    const data::equip_context_t context{[this] { return wards_curse(); }};
    (void)list.equip(list.records[static_cast<size_t>(index)], player_id(), is_in_dungeon(), &context);
    return lists_changed;
}

io_t::result_id camp_io_t::unequip_belonging(int32_t index) {
    data::item_list_t& list = data::items_mut();
    if (index < 0 || static_cast<size_t>(index) >= list.records.size()) return refused;
    item_t& record = list.records[static_cast<size_t>(index)];
    // Goods that are not equipment must not get here, as their count would look like a wearer. The
    // curse is not tested; can_unequip_belonging answers for that. A piece nobody wears stays as
    // it is, with the same result code.
    if (record.is_equipment() && record.count_or_owner != 0) record.unequip();
    return lists_changed;
}

data::param_block_t camp_io_t::base_parameters(int32_t unit_id) {
    const info::unitinf_t row = info::find_unitinf(unit_id);
    if (!row) return {};
    return data::unit_base_parameters(data::player_record().value.level, false, false, false, row);
}

// Collects the counted passive rows of kind 1, then turns each into an amount for the parameter it
// targets. The player's rows come from the party's passives and, when there are any, the
// conditions in the status record; other units have only their own passives.
data::param_block_t camp_io_t::passive_bonuses(int32_t unit_id, const data::param_block_t& base) {
    constexpr info::passive kind{1};
    data::passive_counts_t counts;
    if (unit_id == player_id()) {
        const data::passive_table_ptr party = data::party_passives();
        // Either step may give null: no status data, or status data without conditions. The
        // party's passives are then summed alone.
        data::status_data_t* status = data::existing_status_data();
        const data::condition_table_t* conditions = status ? status->parsed().conditions.get() : nullptr;
        counts = conditions ? data::passive_collect_into(kind, *party, *conditions) : data::passive_sum_map(kind, *party);
    } else {
        counts = data::passive_sum_map(kind, *data::unit_passives(unit_id));
    }
    data::param_block_t bonus{};
    for (const auto& [row, count] : counts) {
        const int32_t i = row.target_id();
        // Rows naming no parameter of the block add nothing.
        if (i < 0 || i > 3) continue;
        const double n = static_cast<double>(static_cast<uint32_t>(count));
        const auto slot = static_cast<size_t>(i);
        // The share is taken from the bare base value, so bonuses add up and do not build on each
        // other. With base 40, param_b 1, param_a 5 and a count of 2, the row adds (40 + 5) * 2 =
        // 90.
        bonus[slot] += (static_cast<double>(row.param_b()) * base[slot] + row.param_a()) * n;
    }
    return bonus;
}

// camp_io_t has no fields of its own and works on the shared data, so separate objects made here
// see the same state.
std::shared_ptr<camp_io_t> make_camp_io() { return std::make_shared<camp_io_t>(); }

}  // namespace dunvel::camp
