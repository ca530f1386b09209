/*
 * Four kinds of action change the floor state or its objects in their before-hook, then append
 * sub-orders to the act action that show the change. Turning detection on or off follows one
 * order: write the lasting word or the timed entries, merge them, then push the marker, which
 * reads the merged word. Retreating writes the battle result and hands out a token, while clearing
 * works on the lower index. Without an act action the state still changes and only the showing is
 * left out.
 */
#include "battle/rules/floor_search_rules.h"

#include "battle/system/system_floor.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace dunvel::battle::logic {

namespace {

constexpr int kDetectLastingWord = 2;
constexpr int32_t kDetectForFloor = INT32_MAX;
constexpr int32_t kDetectRangeUnchanged = INT32_MIN;
constexpr uint32_t kDetectRevealTraps = 0x08;

void search_log4(action_t& action, int32_t text) {
    if (!action.act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    (void)action.act->push_show_log4_b(btText::narrow_text(m));
}

// The markers learn the floor's new combined word.
void push_detection_marker(action_t& action, const field_state_t& state) {
    if (!action.act) return;
    auto so = std::make_unique<act::update_marker_t>();
    so->set_mode = true;
    so->mode = static_cast<int32_t>(state.merged()[0]);
    const data::dungeon_body_t* body = data::dungeon_data().parsed();
    so->update_flag = body && (body->scratch & 0x01) != 0;
    (void)action.act->push_suborder(std::move(so));
}

// The type word of the record an object was made from.
int32_t object_type(const unit::lower_t& object) { return object.info() ? object.info().type() : 0; }

// An object without a record has type 0 and reaches the last line, which takes it whatever the
// flags. With flags 0x28, types 4 and 6 to 11 are taken and type 5 stays.
bool remove_considers(int32_t type, uint32_t flags) {
    if (type == 3 || type == 12) return false;
    if (type == 4) return (flags & 0x08) != 0;
    if (type == 5) return (flags & 0x10) != 0;
    if (type >= 6 && type <= 11) return (flags & 0x20) != 0;
    return true;
}

}  // namespace

// ---- detector_t and jamming_t ----------------------------------------------------------

bool detector_t::before_compute(exec_locals_t&) {
    if (!system) return true;
    field_state_t& state = field_state_of(*system);
    const auto flags = rec_u32(record, 32);
    const int32_t turns = rec_i32(record, 36);
    // Below INT32_MAX each use adds an entry of its own, so overlapping uses keep separate turn
    // counts.
    if (turns < kDetectForFloor) state.pairs.push_back({turns, flags});
    else state.b(kDetectLastingWord) |= flags;
    merge_flags(state);
    push_detection_marker(*this, state);

    const int32_t range = rec_i32(record, 40);
    // A record naming the base already in force leaves the cached range limit and the status
    // blob's valid mark alone.
    if (range != kDetectRangeUnchanged && range != state.range_base) {
        state.range_base = range;
        data::status_data_t& status = data::status_data();
        status.blob_valid = 0;
        status.range_limit_cache = 0;
        if (actor && actor->unit) push_shared_unit(actor->unit);
    }

    if (flags & kDetectRevealTraps) {
        bool first = true;
        // A trap whose extended is already false is skipped, so one met twice gets a single
        // sub-order. The loop leaves the index itself unaltered, so it can walk the entries
        // directly, unlike remove_t.
        for (const auto& entry : lowers_of(*system).entries()) {
            auto* trap = dynamic_cast<unit::ltrap_t*>(entry.object.get());
            if (!trap || !trap->extended) continue;
            trap->extended = false;
            if (act) {
                auto so = std::make_unique<act::ignite_actor_t>();
                so->unit_id = trap->id();
                so->first = true;
                so->second = first;
                (void)act->push_suborder(std::move(so));
            }
            first = false;
        }
    }

    // At most one text is logged, in the order bit 0, bit 3, bit 1: flags 0x0A log 72, not 70.
    if (flags & 0x01) search_log4(*this, 7);
    else if (flags & kDetectRevealTraps) search_log4(*this, 72);
    else if (flags & 0x02) search_log4(*this, 70);
    return true;
}

bool jamming_t::before_compute(exec_locals_t&) {
    if (!system) return true;
    field_state_t& state = field_state_of(*system);
    const auto flags = rec_u32(record, 32);
    state.b(kDetectLastingWord) &= ~flags;
    // The bits must leave the timed entries as well as the lasting word, or the next merge would
    // bring them back. An entry of 0x0B cleared with 0x03 stays as 0x08; one of 0x02 becomes 0 and
    // is dropped.
    for (field_state_t::timed_t& entry : state.pairs) entry.flags &= ~flags;
    std::erase_if(state.pairs, [](const field_state_t::timed_t& entry) { return entry.flags == 0; });
    merge_flags(state);
    push_detection_marker(*this, state);
    return true;
}

int32_t detector_npc_test(const unit::unit_t& user, const info::skillinf_t& record) {
    system_t* system = user.system();
    if (!system) return 2;
    // Timed entries are not looked at, so bits that run only for some turns still count as
    // lacking. Flags 0x03 against a lasting 0x01 leave 0x02 and give 0.
    const uint32_t lasting = field_state_of(*system).b(kDetectLastingWord);
    return (rec_u32(record, 32) & ~lasting) != 0 ? 0 : 2;
}

// ---- retreat_t --------------------------------------------------------------------------

std::vector<std::weak_ptr<int32_t>>& watched_tokens(const system_t& system) {
    static std::map<const system_t*, std::vector<std::weak_ptr<int32_t>>> lists;
    // A system not seen before gets an empty list here. Map nodes do not move, so the reference
    // survives insertions for other systems.
    return lists[&system];
}

bool retreat_t::before_compute(exec_locals_t&) {
    auto& result = data::latest_result();
    if (result.value.latest == -1) {
        result.value.latest = 1;
        result.blob_valid = 0;
    }
    auto token = std::make_shared<int32_t>(0);
    if (system) {
        auto& watched = watched_tokens(*system);
        std::erase_if(watched, [](const std::weak_ptr<int32_t>& w) { return w.expired(); });
        watched.push_back(token);
    }
    if (act) {
        auto so = std::make_unique<act::discard_object_t<7>>();
        // The aliasing constructor gives a null pointer that still shares ownership of the token,
        // so the weak entry in the watched list expires once the last such owner is gone. Without
        // an act action that happens on return.
        so->object = std::shared_ptr<unit::object_t>(token, static_cast<unit::object_t*>(nullptr));
        (void)act->push_suborder(std::move(so));
    }
    return true;
}

// ---- remove_t ---------------------------------------------------------------------------

bool remove_t::before_compute(exec_locals_t&) {
    if (system && actor && actor->raw) {
        const bool stands = target_cell_matches(*actor);
        const unit::rect_t own = actor->raw->cell_area();
        const uint32_t flags = rec_u32(record, 32);
        std::vector<uint32_t> removed;
        // Collected first: removing re-sorts the index.
        std::vector<std::shared_ptr<unit::lower_t>> objects;
        for (const auto& entry : lowers_of(*system).entries())
            if (entry.object) objects.push_back(entry.object);
        for (const auto& object : objects) {
            if (!remove_considers(object_type(*object), flags)) continue;
            if (std::find(removed.begin(), removed.end(), object->id()) != removed.end()) continue;
            const bool goes =
                stands ? object->x == own.x0 && object->z == own.z0
                       : !lowers_of(*system).any_in_cell(lower_index_t::key_of(object->x, object->z), is_kind5_trap{});
            if (goes) removed.push_back(object->id());
        }
        // Removal waits until all objects have been judged, so the any_in_cell tests above see the
        // index as it was at the start.
        for (const uint32_t id : removed) (void)lowers_of(*system).remove_object(id);
        if (!removed.empty()) {
            if (act) (void)act->push_erase_actors(std::vector<uint32_t>(removed));
            lowers_of(*system).touch();
        }
    }
    // The text does not depend on the clearing: it is shown even when no object went.
    if (const int32_t text = rec_i32(record, 36); text != 0 && act) {
        btText::message_t m;
        btText::begin_message(m, text, 0);
        (void)act->push_show_log5(btText::narrow_text(m));
    }
    return true;
}

// Level 1, or a unit with 0.5 hp, is refused before anything is written. Past the tests the
// subject's position is overwritten and the result is true even without an act action.
bool remove_t::apply(act::subject_t& subject, actor_state_t& target) {
    const unit::unit_t& unit = *target;
    if (subject.level < 2 || !(rec_u32(record, 32) & 0x02) || unit.hp() < 1.0 || unit.side_byte() != 0 ||
        (unit.enemy_byte() & 0x02))
        return false;
    subject.position = 0x80000000u;
    if (act) {
        auto so = std::make_unique<act::hide_actor_t>();
        so->unit_id = unit.id();
        (void)act->push_suborder(std::move(so));
    }
    return true;
}

}  // namespace dunvel::battle::logic
