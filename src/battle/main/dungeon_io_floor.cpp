// The dungeon item-action interface's floor side: what lies under the
// leader, picking it up, swapping a party item for it, equipping it, using
// or throwing it, setting off a trap; the item use with what its use kind
// presents; captions, log lines, notices and the manual.
#include "battle/main/dungeon_io.h"
#include "battle/system/system_run.h"

#include "battle/events/item_sweeps.h"
#include "battle/floor/floor_items.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_run.h"
#include "battle/rules/usage_rules.h"
#include "battle/main/dungeon_io_records.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_presentation.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/main/battle_main.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_state.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "engine/core.h"

#include <algorithm>
#include <map>

namespace dunvel::battle {

using namespace io_records;

namespace {

constexpr int32_t kMessageWorn = 121;
constexpr int32_t kMessageSwap = 130;
constexpr int32_t kMessageIdentified = 97;
constexpr int32_t kMessageAllIdentified = 256;
constexpr int32_t kMessageApplied = 101;
constexpr int32_t kIdentifyAllAction = 0x23000009;
// The use_kind() values for which run_item_use sets a callback; an item of another kind runs with
// no presentation of its own.
constexpr int32_t kUseIdentify = 1, kUseApply = 3, kUseKeep = 6;

// A missing info record does not count as inert, so an item without one still gets listed by
// underfoot().
bool inert_kind(const info::unitinf_t& info) { return info && (info.flags_f() & 0x08) != 0; }

// The names go into the message in the order first, second; a null pointer adds no name. The
// result is the finished narrow text, ready for log_message or push_line.
string_t message_with_items(int32_t id, const data::item_t* first, const data::item_t* second) {
    btText::message_t m;
    btText::begin_message(m, id, 0);
    if (first) data::item_display_name(m, *first);
    if (second) data::item_display_name(m, *second);
    return btText::narrow_text(m);
}

// The skill the record is used with: the skill table row of its id.
info::skillinf_t item_skill(const data::item_t& record) { return info::find_skillinf(record.id); }

// A record without an info record passes, since there is no type to hold against it; otherwise
// types 6 to 10 pass. Type 11 fails here although item_kind_ok accepts it for non-equipment.
bool usable_type(const data::item_t& record) {
    return !record.info || (record.info.type() >= 6 && record.info.type() <= 10);
}

// The leader's keep flag: the controller's repeat flag.
bool keep_flag(unit::unit_t& unit) { return unit.take_repeat(); }

}  // namespace

// ---- Underfoot ----

io_t::underfoot_t io_t::underfoot() const {
    // The lists are built anew at each call, in the order the floor search returns the objects. A
    // slot number therefore holds only until something on these cells changes.
    underfoot_t out;
    const std::shared_ptr<unit::unit_t> unit = leader();
    // Without a leader both lists stay empty, so every slot form that goes through them answers
    // false or refused.
    if (!unit || !system_) return out;
    for (const std::shared_ptr<unit::lower_t>& object : lowers_of(*system_).objects_in_rect(unit->cell_area())) {
        if (!object || inert_kind(object->info())) continue;
        // The order of the casts matters: a hidden trap is caught by the trap branch and dropped
        // there, so it cannot slip into the list through the type test below.
        if (const auto* item = dynamic_cast<const unit::litem_t*>(object.get())) {
            out.items.push_back(item->item);
        } else if (const auto* trap = dynamic_cast<const unit::ltrap_t*>(object.get())) {
            if (trap->hidden == 0) out.objects.push_back(trap->info());
        } else if (object->info() && (object->info().type() == 3 || object->info().type() == 5)) {
            out.objects.push_back(object->info());
        }
    }
    return out;
}

std::shared_ptr<unit::litem_t> io_t::find_underfoot_item(const data::item_t& record) const {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !system_) return nullptr;
    // The items are gathered first so that the two passes below can search the same set: an exact
    // match anywhere on the cells wins over a same-kind match that comes earlier. With two stacks
    // of one kind, the record picks its own stack if that is still unchanged.
    std::vector<std::shared_ptr<unit::litem_t>> items;
    for (const std::shared_ptr<unit::lower_t>& object : lowers_of(*system_).objects_in_rect(unit->cell_area()))
        if (auto item = std::dynamic_pointer_cast<unit::litem_t>(object)) items.push_back(std::move(item));
    for (const auto& item : items)
        if (item->item.equals(record)) return item;
    for (const auto& item : items)
        if (item->item.same_kind(record)) return item;
    return nullptr;
}

// Traps are told apart by the id of their info record alone; of two with the same id the first
// found is returned. An empty info record finds nothing.
std::shared_ptr<unit::ltrap_t> io_t::find_underfoot_trap(const info::unitinf_t& info) const {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !system_ || !info) return nullptr;
    for (const std::shared_ptr<unit::lower_t>& object : lowers_of(*system_).objects_in_rect(unit->cell_area()))
        if (auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(object); trap && trap->info().id() == info.id())
            return trap;
    return nullptr;
}

std::optional<data::item_t> io_t::underfoot_record(int32_t slot) const {
    underfoot_t here = underfoot();
    // The sign is tested before the cast, as a negative slot would turn into a huge index. With
    // two items lying here slots 0 and 1 give a record, and slot 2 gives none.
    if (slot < 0 || static_cast<size_t>(slot) >= here.items.size()) return std::nullopt;
    // A copy is returned because the list it comes from ends with this call.
    return here.items[static_cast<size_t>(slot)];
}

namespace {

// Objects are counted apart from items: with one item and one trap on the cells, both are slot 0,
// each in its own list.
std::optional<info::unitinf_t> underfoot_object(const io_t::underfoot_t& here, int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= here.objects.size()) return std::nullopt;
    return here.objects[static_cast<size_t>(slot)];
}

}  // namespace

// For equipment count_or_owner is the id of the unit wearing it, so a value other than 0 means the
// piece is taken and cannot be picked up. For other items the same field is the stack count and is
// not tested here; the party items then decide whether the record fits.
bool io_t::can_pick_up(const data::item_t& record) {
    const std::shared_ptr<unit::litem_t> item = find_underfoot_item(record);
    if (!item || (item->item.is_equipment() && item->item.count_or_owner != 0)) return false;
    return data::items().value.can_add(item->item) == data::item_result::ok;
}

// Stricter than can_pick_up: the item must also be one the leader can equip.
bool io_t::can_take_underfoot(const data::item_t& record) {
    if (!can_pick_up(record)) return false;
    const std::shared_ptr<unit::litem_t> item = find_underfoot_item(record);
    return data::items().value.can_equip(item->item, player_id()) == data::item_result::ok;
}

bool io_t::item_record_ready(const data::item_t& record) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const info::skillinf_t skill = item_skill(record);
    // The order of the tests protects the last one: skill_ready gets the leader by reference and
    // runs only once skill and leader are known to exist.
    return usable_type(record) && skill && unit && logic::skill_ready(*unit, skill);
}

// Without an info record there is no flag to read, so the record cannot be thrown. Bit 0x80 of
// flags_a marks what can be thrown; the leader must also pass passive25_free.
bool io_t::can_throw_record(const data::item_t& record) {
    if (!record.info || (record.info.flags_a() & 0x80) == 0) return false;
    const std::shared_ptr<unit::unit_t> unit = leader();
    return unit && logic::passive25_free(*unit);
}

// Checks that the record is consistent in itself. With an info record, its id must match and its
// type must fit the class: type 8 passes only as equipment, type 10 only as something else.
// Without one, only the id is tested. Either way the party list must not be empty and there must
// be a leader.
bool io_t::item_kind_ok(const data::item_t& record) {
    if (record.id == 0) return false;
    if (record.info) {
        const int32_t type = record.info.type();
        if (record.info.id() != record.id) return false;
        const bool fits = record.is_equipment() ? (type >= 7 && type <= 9) : (type == 6 || type == 10 || type == 11);
        if (!fits) return false;
    }
    return !data::items().value.records.empty() && leader() != nullptr;
}

// The common path of picking up, swapping and equipping: the main object moves the item into the
// bag and its messages are flushed here. The three pointers are optional outputs, and null leaves
// them out.
io_t::result_id io_t::pick_up_underfoot(const data::item_t& record, int32_t* equip_mode, bool quiet,
                                        horizontal_t<int>* cell, int32_t* index) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !main_) return refused;
    const std::shared_ptr<unit::litem_t> item = find_underfoot_item(record);
    if (!item) return refused;
    // Noted before the pickup, while the item is still on the floor; swap_with_underfoot lays the
    // party item down at this position.
    if (cell) *cell = {item->x, item->z};
    main_t::floor_messages_t messages(system_);
    const main_t::object_outcome_t outcome = main_->pick_up_floor_item(item, *unit, messages);
    if (index) *index = outcome.bag_index;
    // The bag index alone decides the outcome: 0 or more is the party row that took the item, a
    // negative one means that nothing was taken.
    const result_id result = outcome.bag_index >= 0 ? lists_changed : refused;
    // Only the lines of a success are dropped, because the quiet callers log their own line
    // instead. On a refusal the collected lines are still shown.
    if (quiet && result == lists_changed) messages.lines.clear();
    messages.close(messages.flush(outcome.last_command, outcome.wait));
    // The equip works on the row in the party items, not on the floor item, so it has to come
    // after the pickup. The answer of equip() goes back through the pointer, for finish_equip to
    // use.
    if (equip_mode && result == lists_changed) {
        data::clear_item_selection();
        if (data::item_t* taken = party_record(outcome.bag_index)) {
            // Hands the equip the leader's curse ward as a question, answered by wards_curse()
            // when the equip asks it.
            const data::equip_context_t context{[this] { return wards_curse(); }};
            *equip_mode = data::items_mut().equip(*taken, player_id(), true, &context);
        }
    }
    return result;
}

io_t::result_id io_t::pick_up_item(const data::item_t& record) {
    // The burden text is read before the bag changes, so that log_burden can tell whether the
    // pickup changed it.
    const int32_t before = burden_text();
    const result_id result = pick_up_underfoot(record, nullptr, false, nullptr, nullptr);
    if (result != refused) log_burden(before);
    return result;
}

// The steps are: save the party items, take the held record out, pick the floor item up, then lay
// the held record down. The record is laid down only after the pickup worked, so a refusal needs
// no more than the saved list to undo it.
io_t::result_id io_t::swap_with_underfoot(const data::item_t& record, int32_t index) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    data::item_t* held = party_record(index);
    // A record without its unit record could not be laid on the floor: it
    // would be lost, so nothing is swapped.
    if (!unit || !held || !held->info || locked(*held) || !find_underfoot_item(record)) return refused;
    // Copied before the first change, since the rollback below must undo both the unequip and the
    // erase.
    const data::item_list_t saved = data::items().value;
    data::clear_item_selection();
    // The erase below makes `held` unusable, as it points into the party items; everything after
    // it works on this copy.
    data::item_t removed = *held;
    // A worn piece is taken off first, and the copy loses its owner as well. With the owner left
    // in, can_pick_up would refuse the piece once it lies on the floor.
    if (held->is_equipment() && held->count_or_owner != 0) {
        held->unequip();
        removed.count_or_owner = 0;
        if (const screen_faces_t screen = faces_of(presentation_of(*system_).screen)) {
            // Read after the unequip, so the display gets the HP values without the piece.
            const auto [hp, maximum] = player_hp();
            (void)screen.lanes->main_driver()->push(screen.hud->set_hud_hp(hp, maximum, true));
        }
    }
    (void)data::items_mut().erase(held, true);
    // The party record is already gone at this point, so the place it took up is free for the
    // floor item and a swap does not need a spare one.
    horizontal_t<int> cell{};
    data::item_t taken_copy;
    // Copied before the pickup for the swap message, as the floor object may be gone afterwards.
    if (const std::shared_ptr<unit::litem_t> item = find_underfoot_item(record)) taken_copy = item->item;
    // Quiet, because the swap message below stands in for the pickup lines.
    if (pick_up_underfoot(record, nullptr, true, &cell, nullptr) == refused) {
        data::items_mut() = saved;
        return refused;
    }
    // With passive kind 144 the record is identified as it is laid down. This comes before the
    // floor object is made and before the message is built, so both use the identified record.
    if (holds(unit.get(), 144) && removed.id != 0 && needs_identification(removed)) {
        // Bits 0x08 and 0x10 hold the identification state: both are cleared, then 0x10 is set and
        // the other bits stay. Flags 0x0B become 0x03 and then 0x13.
        removed.flags = (removed.flags & ~0x18u) | 0x10u;
        mark_known(removed.id);
    }
    {
        const item_spawn_t spawn = items_of(*system_).add_floor_item(removed.info, cell, 6, removed, {});
        if (spawn.item) items_of(*system_).item_actor_waits(spawn.chain, *spawn.item, {}, 0.0);
    }
    // The order of the names is fixed by the message: first the item laid down, then the one
    // taken.
    log_message(message_with_items(kMessageSwap, &removed, &taken_copy));
    return 5;
}

io_t::result_id io_t::equip_underfoot_item(const data::item_t& record) {
    // Read before the pickup, because both the new item and its equip can change the burden.
    const int32_t before = burden_text();
    int32_t mode = 0;
    int32_t index = -1;
    // The pickup also equips, as the mode pointer is given; its answer is handed to finish_equip,
    // which ends the turn. On a refusal neither message nor turn follows.
    if (pick_up_underfoot(record, &mode, true, nullptr, &index) == refused) return refused;
    if (const data::item_t* taken = party_record(index))
        log_message(message_with_items(kMessageWorn, taken, nullptr));
    log_burden(before);
    return finish_equip(mode, record.id);
}

io_t::result_id io_t::use_underfoot_item(const data::item_t& record) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const std::shared_ptr<unit::litem_t> object = find_underfoot_item(record);
    const info::skillinf_t skill = item_skill(record);
    if (!unit || !main_ || !object || !skill || !logic::skill_ready(*unit, skill)) return refused;
    // This pointer shares the ownership of the floor object but points at the record inside it. It
    // must not become a pointer to a copy: consume_used_floor_item finds the object by comparing
    // this very address.
    const std::shared_ptr<data::item_t> item(object, &object->item);
    logic::use_t use(item, skill, 0);
    run_item_use(object->item, use, nullptr, nullptr);
    return handed_to_turn;
}

io_t::result_id io_t::use_underfoot_item_as_command(const data::item_t& record, int32_t aim) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const std::shared_ptr<unit::litem_t> object = find_underfoot_item(record);
    const info::skillinf_t skill = item_skill(record);
    if (!unit || !main_ || !object || !skill || !logic::skill_ready(*unit, skill)) return refused;
    const std::shared_ptr<data::item_t> item(object, &object->item);
    logic::use_t use(item, skill, aim);
    // Unlike use_underfoot_item this goes through unit_action with the repeat flag and the aim
    // value, and skips run_item_use, so no callback for the use kind is set.
    main_->unit_action(*unit, keep_flag(*unit), core_of(*system_).state().current_info, use);
    return handed_to_turn;
}

// Two skills are needed: the one of the throw mode, looked up once, and the one the item itself is
// thrown with, looked up for each candidate.
io_t::result_id io_t::throw_underfoot_item(const data::item_t& record, int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const info::skillinf_t mode_skill = info::find_skillinf(throw_mode_skill_id(mode));
    if (!unit || !main_ || !mode_skill) return refused;
    for (const std::shared_ptr<unit::lower_t>& object : lowers_of(*system_).objects_in_rect(unit->cell_area())) {
        auto item = std::dynamic_pointer_cast<unit::litem_t>(object);
        // Candidates are matched by id only, not by the whole record as in find_underfoot_item. An
        // item that cannot be thrown is passed over, and the search goes on with the next one of
        // the same id.
        if (!item || item->item.id != record.id || !item->item.info || (item->item.info.flags_a() & 0x80) == 0)
            continue;
        const info::skillinf_t throw_skill = item_throw_skill(item->item, unit.get());
        if (!throw_skill) continue;
        std::shared_ptr<unit::litem_t> thrown = item;
        // A stack is split so that a single item flies: from a stack of 5 a new object with count
        // 1 is made and 4 stay lying. A count of 1 or a piece of equipment is thrown as the object
        // it is.
        if (!item->item.is_equipment() && item->item.count_or_owner >= 2) {
            data::item_t single = item->item;
            single.count_or_owner = 1;
            const item_spawn_t spawn =
                items_of(*system_).add_floor_item(single.info, {item->x, item->z}, 1, single, {});
            // Tested before the stack is reduced, so a failed spawn costs no item.
            if (!spawn.item) return refused;
            --item->item.count_or_owner;
            if (const screen_faces_t screen = faces_of(presentation_of(*system_).screen))
                (void)screen.lanes->main_driver()->push(screen.actors->fade(spawn.item->id(), nullptr, 0, 0.0));
            thrown = spawn.item;
        }
        // Again a pointer into the floor object, which it keeps alive. The object itself is passed
        // to the use as well, as the thing that is thrown.
        const std::shared_ptr<data::item_t> held(thrown, &thrown->item);
        logic::use_t use(held, mode_skill, throw_skill, thrown);
        main_->run_queued_action(*unit, core_of(*system_).state().current_info, use);
        // Leaves the loop after the first item thrown; one call throws one item.
        return handed_to_turn;
    }
    return refused;
}

io_t::result_id io_t::set_off_trap(const info::unitinf_t& info) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !main_) return refused;
    const std::shared_ptr<unit::ltrap_t> trap = find_underfoot_trap(info);
    if (!trap) return refused;
    main_t::floor_messages_t messages(system_);
    // The stepped-on line is added before the trap runs, so it stands ahead of the lines the trap
    // adds.
    messages.add_stepped_on(*trap);
    const main_t::object_outcome_t outcome = main_->trigger_trap(trap, *unit, messages, false);
    messages.close(messages.flush(outcome.last_command, outcome.wait));
    // A trap that ran without effect still counts as set off. Only when there was neither a
    // command nor the ineffective mark is the call refused.
    return outcome.last_command || outcome.ineffective ? handed_to_turn : refused;
}

// ---- The slot forms ----

bool io_t::item_record_ready(int32_t slot) {
    // As in the other slot forms, the slot is first turned into a copy of the record, and the
    // typed form then looks for the object on the floor by that record.
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record && item_record_ready(*record);
}

bool io_t::can_throw_record(int32_t slot) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record && can_throw_record(*record);
}

bool io_t::can_take_underfoot(int32_t slot) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record && can_take_underfoot(*record);
}

bool io_t::can_pick_up(int32_t slot) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record && can_pick_up(*record);
}

bool io_t::item_kind_ok(int32_t slot) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record && item_kind_ok(*record);
}

bool io_t::trap_underfoot(int32_t slot) {
    const std::optional<info::unitinf_t> info = underfoot_object(underfoot(), slot);
    // The object list also holds objects of types 3 and 5 that are no traps, so the second lookup
    // is needed to tell them apart.
    return info && find_underfoot_trap(*info) != nullptr;
}

io_t::result_id io_t::use_underfoot_item(int32_t slot, int32_t, int32_t, int32_t) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record ? use_underfoot_item(*record) : refused;
}

io_t::result_id io_t::throw_underfoot_item(int32_t slot, int32_t, int32_t, int32_t mode) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record ? throw_underfoot_item(*record, mode) : refused;
}

io_t::result_id io_t::use_underfoot_item_as_command(int32_t slot, int32_t aim, int32_t) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record ? use_underfoot_item_as_command(*record, aim) : refused;
}

io_t::result_id io_t::equip_underfoot_item(int32_t slot, int32_t, int32_t) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record ? equip_underfoot_item(*record) : refused;
}

io_t::result_id io_t::pick_up_item(int32_t slot, int32_t) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    return record ? pick_up_item(*record) : refused;
}

io_t::result_id io_t::swap_with_underfoot(int32_t slot, int32_t, int32_t index) {
    const std::optional<data::item_t> record = underfoot_record(slot);
    // Two different numberings meet here: `slot` counts the items on the floor, `index` is the row
    // in the party items.
    return record ? swap_with_underfoot(*record, index) : refused;
}

io_t::result_id io_t::set_off_trap(int32_t slot) {
    const std::optional<info::unitinf_t> info = underfoot_object(underfoot(), slot);
    // An object that is no trap has a valid slot too; it is refused in the typed form, where
    // find_underfoot_trap returns none.
    return info ? set_off_trap(*info) : refused;
}

// ---- Item use ----

bool io_t::item_use_data(int32_t row, int32_t slot, logic::command_hooks_i::item_use_t& out) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !system_) return false;
    std::shared_ptr<data::item_t> item;
    std::shared_ptr<void> holder;
    if (slot < 0) {
        const data::item_t* record = party_record_const(row);
        // Only state 1 goes on; -1 (not ready now) and 0 (not usable) are both refused.
        if (!record || item_use_state(row) <= 0) return false;
        // The party items may move while the use runs: the use keeps a copy.
        item = std::make_shared<data::item_t>(*record);
    } else {
        const std::optional<data::item_t> record = underfoot_record(slot);
        if (!record || !item_record_ready(*record)) return false;
        const std::shared_ptr<unit::litem_t> object = find_underfoot_item(*record);
        if (!object) return false;
        // No copy for a floor item: the use must point at the record inside the object, so that
        // the object can be found and used up afterwards.
        item = std::shared_ptr<data::item_t>(object, &object->item);
        holder = object;
    }
    const info::skillinf_t skill = item_skill(*item);
    if (!skill) return false;
    // Written only after the last check has passed, so a caller that gets false finds its
    // structure untouched.
    out.unit = unit;
    out.item = std::move(item);
    out.record = skill;
    out.holder = std::move(holder);
    return true;
}

int32_t consume_used_floor_item(lower_index_t& lowers, act::action_t& act, const logic::use_t& use) {
    // The use holds its item weakly; when the item is gone there is nothing left to consume.
    const std::shared_ptr<data::item_t> used = use.item_object.lock();
    if (!used) return 0;
    for (const lower_index_t::entry_t& entry : lowers.entries()) {
        auto* object = dynamic_cast<unit::litem_t*>(entry.object.get());
        // Compares addresses, not contents, so an equal item elsewhere on the floor is never used
        // up by mistake. A use that holds a copy of a party record matches no entry and ends with
        // 0.
        if (!object || &object->item != used.get()) continue;
        const int32_t id = object->item.id;
        // A stack of 3 becomes 2 and its object stays. Equipment is excluded because its field
        // holds an owner, not a count.
        if (!object->item.is_equipment() && object->item.count_or_owner > 1) {
            --object->item.count_or_owner;
            return id;
        }
        // Read before the removal, because the erase order below still needs it.
        const uint32_t object_id = object->id();
        // The entry goes with the object; keep it alive past the removal.
        const std::shared_ptr<unit::lower_t> keep = entry.object;
        (void)lowers.remove_object(object_id);
        // The actor is erased as a suborder of the action, not here, so it goes when the action's
        // orders are carried out. The object has already left the index by then.
        auto erase = std::make_unique<act::erase_actor_t>();
        erase->unit_id = object_id;
        act.add_suborder(std::move(erase));
        // Returning at once also ends the loop over a list that the removal has just changed.
        return id;
    }
    return 0;
}

io_t::result_id io_t::use(int32_t index, int32_t, const void* target_a, const void* target_b) {
    const data::item_t* record = party_record(index);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!record || !unit || !main_) return refused;
    const info::skillinf_t skill = item_skill(*record);
    if (!skill) return refused;
    logic::use_t use(logic::kNoCell, skill, 0);
    // A party item is named by its row, while the floor forms pass a pointer to the record.
    use.item_index = index;
    // The targets arrive untyped from the menu interface; a caller must pass item records or null.
    run_item_use(*record, use, static_cast<const data::item_t*>(target_a), static_cast<const data::item_t*>(target_b));
    return handed_to_turn;
}

io_t::result_id io_t::use_item_as_command(int32_t index, int32_t aim, int32_t) {
    const data::item_t* record = party_record(index);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!record || !unit || !main_) return refused;
    const info::skillinf_t skill = item_skill(*record);
    if (!skill) return refused;
    logic::use_t use(logic::kNoCell, skill, aim);
    use.item_index = index;
    main_->unit_action(*unit, keep_flag(*unit), core_of(*system_).state().current_info, use);
    return handed_to_turn;
}

io_t::result_id io_t::use_skill_as_command(int32_t skill_id, int32_t second_id, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!skill || !unit || !main_) return refused;
    logic::use_t use(skill, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
    // With id 0 the second record stays unset, which run_item_use, for one, reads as "use the main
    // skill".
    if (second_id != 0) use.second_record = info::find_skillinf(second_id);
    main_->unit_action(*unit, keep_flag(*unit), core_of(*system_).state().current_info, use);
    return handed_to_turn;
}

io_t::result_id io_t::use_skill_on_item(int32_t skill_id, int32_t index, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    const data::item_t* record = party_record(index);
    if (!skill || !unit || !main_ || !record) return refused;
    logic::use_t use(skill, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
    // The target is given by both id and row, read from the party record at the time of the call.
    use.item_id = record->id;
    use.item_index = index;
    main_->run_queued_action(*unit, core_of(*system_).state().current_info, use);
    return handed_to_turn;
}

namespace {

// The identified records in ascending id order (as signed numbers); several
// records of one id keep the order they came in.
using identified_set_t = std::multimap<int32_t, data::item_t>;

using suborder_list_t = std::vector<std::unique_ptr<act::suborder_t>>;

// A log line in the middle of the use's presentation (show_log_t<4>).
void push_line(suborder_list_t& list, string_t text) {
    // An empty text adds no line to the presentation.
    if (text.empty()) return;
    auto line = std::make_unique<act::show_log_t<4>>();
    line->text = std::move(text);
    // The serial is taken when the presentation is built, not when the use was queued.
    line->serial = command_serial();
    list.push_back(std::move(line));
}

// The presentation of an identify: one log line per identified record, the
// line of the whole party when the roll won, and the floor's items of the
// identified ids become known too, each showing its new name.
void present_identified(system_t* system, const identified_set_t& set, bool all, suborder_list_t& list) {
    for (const auto& [id, record] : set) push_line(list, message_with_items(kMessageIdentified, &record, nullptr));
    if (all) {
        btText::message_t m;
        btText::begin_message(m, kMessageAllIdentified, 0);
        push_line(list, btText::narrow_text(m));
    }
    if (!system) return;
    // Every item of an identified kind on the floor or carried by an enemy
    // becomes known.
    logic::sweep_items_to_list(*system, &list, [&set](data::item_t& probe) {
        // Id 0 has to be ruled out first: the set can hold entries under key 0, and without this
        // test every empty record of the sweep would match them.
        return probe.id != 0 && set.count(probe.id) != 0;
    });
}

}  // namespace

// The common end of item uses from the bag and from the floor. Changes to the known items happen
// here at once; what the player sees of them is put into a callback that builds its part of the
// presentation later.
void io_t::run_item_use(const data::item_t& record, logic::use_t& use, const data::item_t* first_target,
                        const data::item_t* second_target) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !main_) return;
    // Equipment and records without an info record get kind 0: they are queued with no callback.
    const int32_t kind = record.info && !record.is_equipment() ? record.info.use_kind() : 0;
    if (kind == kUseIdentify && second_target) {
        // Shared, because the callback needs the set after this function has returned.
        auto set = std::make_shared<identified_set_t>();
        data::item_t chosen = *second_target;
        if (chosen.id != 0) {
            // Only the copy is changed, so that the log line shows the identified name; the id is
            // marked as known separately.
            chosen.flags = (chosen.flags & ~0x18u) | 0x10u;
            mark_known(chosen.id);
        }
        set->emplace(chosen.id, chosen);
        // The chance that the whole party's items are identified along with the chosen one. While
        // a dungeon body exists the roll draws on its appraisal state; without one there is no
        // roll, and only a chance of 1.0 or more succeeds: 0.5 gives no, 1.0 gives yes.
        const double p = btConfig::get_double(76, 0.0);
        bool all = false;
        if (data::dungeon_body_t* body = data::dungeon_data().parsed())
            all = data::roll_chance(body->appraisal, p);
        else
            all = p >= 1.0;
        if (all) {
            data::clear_item_selection();
            std::vector<int32_t> ids;
            for (const data::item_t& r : data::items().value.records) {
                if (r.id == 0) {
                    set->emplace(0, r);
                } else if (needs_identification(r)) {
                    data::item_t known = r;
                    known.flags = (known.flags & ~0x18u) | 0x10u;
                    set->emplace(r.id, known);
                    // The ids are collected and marked only after the loop, so marking one cannot
                    // affect how a later record of the same id is tested. Two unidentified records
                    // of one id both enter the set.
                    ids.push_back(r.id);
                }
            }
            for (const int32_t id : ids) mark_known(id);
            auto copy = std::make_unique<logic::record_copy_t>();
            // The record changed is the one in use: the second record when the use has one,
            // otherwise the main skill. The same choice is made again when the changed record is
            // put back.
            const info::skillinf_t base = use.second_record ? use.second_record : use.skill;
            std::copy_n(base.data(), info::skillinf_t::size, copy->bytes.begin());
            const int32_t action = kIdentifyAllAction;
            // Overwrites bytes 8 to 11 of the copy with the action number. The row in the skill
            // table stays as it is, so other uses of the skill are not affected.
            std::copy_n(reinterpret_cast<const uint8_t*>(&action), 4, copy->bytes.begin() + 8);
            const info::skillinf_t replaced = copy->view();
            // The view points into the copy, so the use takes the copy over and keeps it for as
            // long as it lives itself. Moving the owning pointer does not move the bytes.
            use.extra_records.push_back(std::move(copy));
            if (use.second_record)
                use.second_record = replaced;
            else
                use.skill = replaced;
        }
        // Copied into a local so that the callback holds the system pointer and not this interface
        // object, which may be gone when it runs.
        system_t* system = system_;
        use.callback = [system, set, all](suborder_list_t& list) { present_identified(system, *set, all, list); };
    } else if (kind == kUseApply && first_target && second_target) {
        // Taken by value, as the caller's targets need not outlive the call.
        const data::item_t a = *first_target, b = *second_target;
        use.callback = [a, b](suborder_list_t& list) { push_line(list, message_with_items(kMessageApplied, &a, &b)); };
    } else if (kind == kUseKeep && second_target) {
        // The target stays alive as long as the presentation does; nothing is logged.
        auto kept = std::make_shared<data::item_t>(*second_target);
        use.callback = [kept](suborder_list_t&) { (void)kept; };
    }
    // Comes last, since the callback and the replaced skill must be in the use before it is handed
    // over.
    main_->run_queued_action(*unit, core_of(*system_).state().current_info, use);
}

// ---- Burden, captions, log, notices, manual ----

int32_t io_t::burden_text() const {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return 0;
    const int32_t owner = static_cast<int32_t>(unit->id());
    // Kind 58 goes first; kind 59 is looked at only when 58 gave no text.
    for (const uint32_t kind : {58u, 59u}) {
        if (!unit->has_passive(info::passive{kind})) continue;
        int32_t found = 0;
        (void)unit->visit_passives(info::passive{kind}, [&](const info::passiveinf_t& row) {
            // A row without a text does not count, and the search goes on to the next one.
            const int32_t text = static_cast<int32_t>(row.param_c());
            if (text == 0) return false;
            // A row with a condition counts while the leader holds the named item.
            if (row.target_id() != 0 || row.second_value() != 0 || row.third_value() != 0) {
                const auto& records = data::items().value.records;
                const bool held = std::any_of(records.begin(), records.end(), [&](const data::item_t& r) {
                    // Held here means worn by the leader: equipment whose owner field is the
                    // leader's unit id. A piece that is only carried does not meet the condition.
                    return r.id == row.target_id() && r.is_equipment() && r.count_or_owner == owner;
                });
                if (!held) return false;
            }
            found = text;
            return true;
        });
        if (found != 0) return found;
    }
    return 0;
}

void io_t::log_burden(int32_t before) {
    const int32_t after = burden_text();
    // Only a new burden is reported. Going from 0 to a text logs it, the same text again logs
    // nothing, and neither does a burden that ends.
    if (after == 0 || after == before) return;
    btText::message_t m;
    btText::begin_message(m, after, 0);
    log_message(btText::narrow_text(m));
}

void io_t::log_message(const string_t& text) {
    const screen_faces_t screen = system_ ? faces_of(presentation_of(*system_).screen) : screen_faces_t{};
    // Without a system or a screen the line is dropped.
    if (screen) (void)screen.lanes->main_driver()->push(screen.hud->log_line(command_serial(), text));
}

void io_t::log_text(int32_t message_id) {
    btText::message_t m;
    btText::begin_message(m, message_id, 0);
    log_message(btText::narrow_text(m));
}

void io_t::log_transfer_entry(int32_t player, int32_t item_id, const data::item_t& item) {
    // A message of the applied item's skill names the target item.
    logic::register_item_tag(player, item_id, &item);
    data::item_t::name_options_t options;
    options.b = 5;
    options.c = 10;
    options.d = 3;
    options.e = 8;
    options.icon = true;
    options.level = true;
    log_message(item.long_name(options));
}

void io_t::notice(int32_t text_id, int32_t) {
    const screen_faces_t screen = system_ ? faces_of(presentation_of(*system_).screen) : screen_faces_t{};
    if (screen) (void)screen.main->open_notice(btText::text_or(0, text_id, 0));
}

io_t::result_id io_t::show_manual(int32_t, int32_t) {
    if (!main_ || !system_) return refused;
    // With a current_info the main object opens the panel through it; otherwise the screen's panel
    // is opened as an event menu node.
    if (advance_info* info = core_of(*system_).state().current_info)
        main_->open_manual(*info);
    else if (const screen_faces_t screen = faces_of(presentation_of(*system_).screen))
        (void)main_->open_event_menu_node(screen.main->open_manual());
    return handed_to_turn;
}

bool io_t::show_caption(const string_t& text, const std::weak_ptr<const void>& owner, bool reset) {
    // Done before the owner is checked, so a reset empties the stack even when the call then
    // answers false.
    if (reset) captions_.clear();
    // Tells an owner that has died from one that was never set: both are expired, but only the
    // unset one compares equal to an empty weak pointer in both directions. A dead owner is
    // refused, an unset one goes on.
    if (owner.expired() && !owner.owner_before(std::weak_ptr<const void>{}) &&
        !std::weak_ptr<const void>{}.owner_before(owner))
        return false;
    while (!captions_.empty() && captions_.back().owner.expired()) captions_.pop_back();
    // After a reset even an empty text gets an entry, which then shows the floor name. Without a
    // reset an empty text adds nothing, so the call brings back the newest caption whose owner is
    // still alive.
    if (reset || !text.empty()) captions_.push_back({text, owner});
    if (captions_.empty()) return true;
    const caption_t& top = captions_.back();
    const std::shared_ptr<const void> live = top.owner.lock();
    const screen_faces_t screen = system_ ? faces_of(presentation_of(*system_).screen) : screen_faces_t{};
    // An entry with an unset owner ends here without being shown, and the next call removes it as
    // expired.
    if (!live || !screen) return true;
    // Value 7 is read only when at least 8 values exist; with fewer, serial 0 is used.
    const int32_t serial = data::ivalues().value.size() >= 8 ? data::ivalue(7) : 0;
    string_t caption = floor_name(serial);
    if (!top.text.empty()) caption = top.text;
    (void)screen.lanes->main_driver()->push(screen.run->show_caption(caption, live));
    return true;
}

}  // namespace dunvel::battle
