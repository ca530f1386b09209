/*
 * Applies three kinds of forgetting to live battle state and to the saved records behind it. The
 * NPC rule rewrites one unit's trail and the item rule strips identification from the shared item
 * records, both once per target, while the map rule runs once in the global before-hook and queues
 * the orders that redraw the floor. The map and item rules mark the dungeon record as changed
 * before they alter anything, and item draws advance a generator kept inside that record. Each
 * rule tests its refusals first, so a false return leaves floor, memory and items as they were.
 */
#include "battle/rules/memory_rules.h"

#include "battle/exec/controller_rules.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "data/run_records.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle::logic {

namespace {

// Index into the floor state's b() words. The bits are cleared here and not in b(0), because b(0)
// is read again after merge_flags.
constexpr int kLastingWord = 2;
// Bits 0 to 5; the higher bits of the lasting word survive the forgetting.
constexpr uint32_t kForgottenDetection = 0x3Fu;
// The reveal bits of the floor's map flags (the second byte of the reveal flags).
constexpr uint32_t kMapFlagBits = 0x0F00u;

// A null use counts as no trap use, so callers may test it before they look at any field of the
// use.
bool is_trap_use(const use_t* use) { return use && use->user_info; }

// Also guarantees that actor and actor->raw are set, which the callers rely on when they
// dereference them straight afterwards.
bool by_player(const actor_state_t* actor) { return actor && actor->raw && (actor->raw->side_byte() & 1u) != 0; }

// Without an action the text is dropped, so the rules can call this unguarded. The flag only picks
// which of the two log calls carries the text.
void push_text(act::action_t* act, int32_t id, bool moved) {
    if (!act) return;
    btText::message_t m;
    btText::begin_message(m, id, 0);
    if (moved)
        (void)act->push_show_log4_b(btText::narrow_text(m));
    else
        (void)act->push_show_log4(btText::narrow_text(m));
}

// The upper bounds are exclusive: an area with x0 = 2 and x1 = 4 holds x = 2 and x = 3, but not 4.
bool inside(const unit::rect_t& area, int32_t x, int32_t z) {
    return x >= area.x0 && x < area.x1 && z >= area.z0 && z < area.z1;
}

// The trap that fired the use: by id, or by record and area when the use names no id.
bool is_firing_trap(const unit::ltrap_t& trap, const use_t& use, const actor_state_t* actor) {
    // A non-zero id settles the question alone; the record and the area are then not looked at.
    if (use.source_id != 0) return trap.id() == static_cast<uint32_t>(use.source_id);
    // This compares the address of the record data, not its contents, so two traps with the same
    // record both pass and the area has to tell them apart.
    if (!actor || !actor->raw || trap.info().data() != use.user_info.data()) return false;
    const unit::rect_t& cell = actor->raw->cell_area();
    return inside(trap.area(), cell.x0, cell.z0);
}

// The generator every forgetting draw comes from: the dungeon record's
// duration-and-shuffle state, or a fixed one while the record has no body.
rng32_t& forget_generator() {
    // The reference points into the record's body, so every draw moves the stored state on.
    // blob_valid is cleared beforehand because the caller is about to change that body.
    if (data::dungeon_body_t* body = data::dungeon_data().parsed()) {
        data::dungeon_data().blob_valid = 0;
        return body->duration_shuffle;
    }
    // Static, so that the sequence goes on from call to call instead of starting over with the
    // same numbers.
    static rng32_t fallback(0x2545F491u);
    return fallback;
}

bool item_identified_candidate(const data::item_t& item) { return item_forgettable(item) && item.is_identified(); }

// Sets bit 3 and clears bit 4, leaving the other flags alone: 0x11 becomes 0x09.
void make_unidentified(data::item_t& item) { item.flags = (item.flags | 0x08u) & ~0x10u; }

}  // namespace

bool item_forgettable(const data::item_t& item) {
    // The info test comes first because flags_a is read through it.
    if (!item.info || (item.info.flags_a() & 0x01u) != 0 || item.id == 0) return false;
    // For equipment the field names an owner, so any value but 0 means it is worn. For other items
    // it is a count and must not matter: a stack of 5 can be forgotten.
    return !item.is_equipment() || item.count_or_owner == 0;
}

// ---- rev_log_t ------------------------------------------------------------------

bool rev_log_t::apply(act::subject_t& subject, actor_state_t& target) {
    // Needs a hit of level 2 or more on a living unit that is not an object.
    if (subject.level < 2 || !target.raw || target.raw->hp() < 1.0 || unit::has_object_flag(target.raw->info()))
        return false;
    // A target that is no NPC, or a floor without a map, skips the rewrite but still reports
    // success below.
    auto* npc = dynamic_cast<unit::npc_unit_t*>(target.raw);
    const stratum::implement_t* floor =
        system && floor_map_of(*system) && floor_map_of(*system)->map ? floor_map_of(*system)->map.get() : nullptr;
    if (npc && floor) {
        const unit::rect_t& area = npc->cell_area();
        ai_t& ai = npc->ai();
        // Emptied first, so the inversion keeps every neighbour; the unit's own cell leads.
        ai.trail.clear();
        invert_memory(ai, *floor, {area.x0, area.z0});
        // The sign tests come before the unsigned casts, since a negative corner would turn into a
        // huge number. On a floor 10 wide the corner (3, 2) gives cell 3 + 2 * 10 = 23; a corner
        // off the floor gives -1.
        const bool on_floor = area.x0 >= 0 && area.z0 >= 0 && static_cast<uint32_t>(area.x0) < floor->width() &&
                              static_cast<uint32_t>(area.z0) < floor->height();
        ai.trail.push_front(on_floor ? static_cast<int32_t>(area.x0 + area.z0 * static_cast<int32_t>(floor->width()))
                                     : -1);
    }
    return true;
}

// ---- forget_map_t ---------------------------------------------------------------

bool forget_map_t::before_compute(exec_locals_t&) {
    const bool trap_use = is_trap_use(use);
    // A trap whose test byte is 0 does nothing, and leaves before any record is marked as changed.
    if (trap_use && !use->target_tests) return false;
    if (!system) return false;
    // Bit 0 of the difficulty's rule flags protects the map. A player who set off the trap gets
    // voice 14 in place of the 13 of a real forgetting.
    if (difficulty_of(*system) && (difficulty_of(*system).rule_flags() & 1u)) {
        if (trap_use && by_player(actor) && act) subject_for_unit(*act, *actor->raw).voices.push_back(14);
        return false;
    }

    data::dungeon_data_t& record = data::dungeon_data();
    record.mark_changed();
    // The record's copy too, so that a restored floor does not reveal again.
    if (data::dungeon_body_t* body = record.parsed()) body->reveal_flags &= ~kMapFlagBits;
    switches_of(*system).reveal_flags &= ~kMapFlagBits;

    field_state_t& state = field_state_of(*system);
    // Read before the words are cleared, since the second text below depends on whether the reveal
    // was lost by this very use.
    const bool revealed_before = (state.b(0) & 1u) != 0;
    state.b(kLastingWord) &= ~kForgottenDetection;
    state.pairs.clear();
    // Has to follow both changes above and precede the next read of b(0). Bit 0 may still be set
    // afterwards, and then the map stays revealed.
    merge_flags(state);
    const bool revealed_after = (state.b(0) & 1u) != 0;

    // The cached range limit is dropped together with the base, so that it cannot outlive the
    // value it goes with.
    if (state.range_base != 0) {
        state.range_base = 0;
        data::status_data_t& status = data::status_data();
        status.blob_valid = 0;
        status.range_limit_cache = 0;
    }

    if (floor_map_of(*system) && floor_map_of(*system)->map) {
        stratum::implement_t& floor = *floor_map_of(*system)->map;
        // Reset first, then reveal: the other way round the reset would wipe a reveal that is
        // still in force.
        floor.reset_radar();
        if (revealed_after) floor.reveal_all();
    }

    // One walk fills two lists: the ids take in every object on the floor's lower layer, the
    // hidden list only traps whose record has bit 0 of flags_f.
    std::vector<uint32_t> hidden;
    std::set<uint32_t> ids;
    for (const auto& entry : lowers_of(*system).entries()) {
        if (!entry.object) continue;
        ids.insert(entry.object->id());
        auto* trap = dynamic_cast<unit::ltrap_t*>(entry.object.get());
        if (!trap || !(trap->info().flags_f() & 0x01u)) continue;
        // The firing trap stays visible, but its id is already in the set above, so its marker is
        // still reset.
        if (trap_use && is_firing_trap(*trap, *use, actor)) continue;
        trap->hidden = 1;
        // Keeps each id once while preserving entry order, which is the order of the suborders
        // below.
        if (std::find(hidden.begin(), hidden.end(), trap->id()) == hidden.end()) hidden.push_back(trap->id());
    }
    for (const auto& [id, u] : units_of(*system))
        if (u && unit::has_object_flag(u->info())) ids.insert(u->id());

    if (act) {
        // With no objects around, an order for the mode alone is enough. Otherwise the marker
        // reset carries both the new mode and the ids.
        if (ids.empty()) {
            auto so = std::make_unique<act::update_detect_so>();
            so->mode = static_cast<int32_t>(state.b(0));
            act->add_suborder(std::move(so));
        } else {
            auto so = std::make_unique<act::reset_marker_t>();
            so->set_mode = true;
            so->mode = static_cast<int32_t>(state.b(0));
            so->units = ids;
            act->add_suborder(std::move(so));
        }
        for (const uint32_t id : hidden) {
            auto so = std::make_unique<act::ignite_actor_t>();
            so->unit_id = id;
            act->add_suborder(std::move(so));
        }
    }
    push_text(act, 112, false);
    if (revealed_before && !revealed_after) push_text(act, 113, false);
    if (actor && actor->unit) push_shared_unit(actor->unit);
    if (trap_use && by_player(actor) && act) subject_for_unit(*act, *actor->raw).voices.push_back(13);
    return true;
}

// ---- forget_item_t --------------------------------------------------------------

bool forget_item_t::apply(act::subject_t& subject, actor_state_t& target) {
    // The target only has to qualify; the items touched are the party's common records, not a list
    // of its own.
    if (subject.level < 2 || !target.raw || target.raw->hp() < 1.0 || unit::has_object_flag(target.raw->info()) ||
        !target.raw->is_player())
        return false;

    std::vector<data::item_t>& items = data::items_mut().records;
    data::dungeon_data().mark_changed();
    const bool shuffle_first = rec_i32(record, 40) != 0;
    // This reorders the item records themselves, and the new order stays. It must come before the
    // candidate pointers are taken, because a swap would put other items behind them.
    if (shuffle_first)
        shuffle32(forget_generator(), items.data(), items.data() + items.size(),
                  [](data::item_t& a, data::item_t& b) { std::swap(a, b); });

    std::vector<data::item_t*> candidates;
    for (data::item_t& item : items)
        if (item_identified_candidate(item)) candidates.push_back(&item);
    const int64_t c = static_cast<int64_t>(candidates.size());
    // With fewer than three identified items the choice is skipped and every forgettable item is
    // marked, including those not identified before.
    if (c < 3) {
        for (data::item_t& item : items)
            if (item_forgettable(item)) make_unidentified(item);
    } else {
        // Only the pointers are shuffled, so the inventory keeps its order while the loop below
        // can simply take items from the front.
        shuffle32(forget_generator(), candidates.data(), candidates.data() + candidates.size(),
                  [](data::item_t*& a, data::item_t*& b) { std::swap(a, b); });
        const int32_t low = rec_i32(record, 32), high = rec_i32(record, 36);
        // When low is not below high, low is used as it is and no random number is drawn.
        const int64_t n = low < high ? random_between(low, high) : low;
        // A negative n forgets half, rounded up: of 5 candidates 5 - 3 = 2 are kept. Otherwise n
        // are forgotten: n = 2 keeps 3 of 5, and n = 9 keeps 0 rather than -4.
        const int64_t keep = n < 0 ? c - (c + 1) / 2 : std::max<int64_t>(c - n, 0);
        int64_t left = c;
        for (data::item_t* item : candidates) {
            if (left <= keep) break;
            make_unidentified(*item);
            --left;
        }
    }

    if (!shuffle_first && unit::has_interaction_flag(subject.info) && act && (act->flags & 0x01))
        subject.voices.push_back(13);
    target.raw->invalidate_caches();
    push_text(act, 103, true);
    if (is_trap_use(use)) subject.voices.push_back(13);
    return true;
}

// Looks for an identified item, although the rule itself can also mark unidentified ones, so an
// NPC does not spend the action when nothing would be lost. The acting unit plays no part.
int32_t forget_item_npc_test(const unit::unit_t&, const unit::unit_t& target) {
    if (!target.is_player() || target.is_object_like()) return 2;
    for (const data::item_t& item : data::items().value.records)
        if (item_identified_candidate(item)) return 0;
    return 2;
}

}  // namespace dunvel::battle::logic
