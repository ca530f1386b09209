/*
 * Adds entries to the dungeon's second record and takes them out again, running an entry's release
 * as it leaves. The sign of one record word decides whether a use adds or takes out. The taking
 * out runs through one helper, settle: a use with a negative word and the four settling functions
 * differ in the test that picks entries and in whether the release reports to an act action or to
 * an order list. The release then branches on the entry's kind.
 */
#include "battle/rules/reserve_rules.h"

#include "battle/floor/unit.h"
#include "battle/rules/departure_rules.h"
#include "battle/rules/return_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <memory>
#include <optional>

namespace dunvel::battle::logic {

template <int N> bool reserve_t<N>::before_compute(exec_locals_t&) {
    if (!record) return true;
    // A duration of 0 still reserves, as only a negative word takes the release branch.
    if (rec_i32(record, 36) >= 0)
        reserve();
    else
        release();
    return true;
}

template <int N> void reserve_t<N>::reserve() {
    unit::unit_t* unit = actor ? actor->raw : nullptr;
    const int32_t owner = unit ? static_cast<int32_t>(unit->id()) : 0;
    int32_t key = rec_i32(record, 32);
    // Clearing bit 23 turns 0x00800005 into 5, so a further record filed under a main skill's id
    // with that bit set reserves under the main skill's id.
    if (key == 0) key = record.id() & ~0x00800000;
    // A duration of 3 is stored as 7 and 0 as 1. The unsigned arithmetic lets a huge duration wrap
    // where signed overflow would be undefined.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(rec_i32(record, 36)) * 2u + 1u);
    std::unique_ptr<data::reserve_t<0>> entry;
    if constexpr (N == 1) {
        entry = std::make_unique<data::reserve_t<1>>(owner, key, value);
    } else if constexpr (N == 2) {
        entry = std::make_unique<data::reserve_t<2>>(owner, key, value, rec_i32(record, 40));
    } else {
        // The cell is read before send_off_grid below runs; afterwards the area would no longer be
        // the one to come back to.
        const unit::rect_t area = unit ? unit->cell_area() : unit::rect_t{};
        entry = std::make_unique<data::reserve_t<3>>(owner, key, value, area.x0, area.z0);
    }
    data::dungeon2_data().reserves.emplace(N, std::move(entry));
    if constexpr (N == 3)
        if (act && actor && unit) send_off_grid(*act, *actor);
}

namespace {

// Takes each entry the test picks out of the record before its release
// runs, so a release that reads the record never meets it again.
template <class Pick, class Release> void settle(const Pick& pick, const Release& release) {
    // Null entries are dropped without a release, and entries the test refuses stay where they
    // are.
    data::reserve_map_t& reserves = data::dungeon2_data().reserves;
    for (auto it = reserves.begin(); it != reserves.end();) {
        if (!it->second) {
            it = reserves.erase(it);
            continue;
        }
        if (!pick(*it->second)) {
            ++it;
            continue;
        }
        // The local takes ownership because the erase destroys the map's element; the entry then
        // lives until its release has returned.
        const std::unique_ptr<data::reserve_t<0>> entry = std::move(it->second);
        it = reserves.erase(it);
        release(*entry);
    }
}

}  // namespace

template <int N> void reserve_t<N>::release() {
    const int32_t id = rec_i32(record, 32);
    settle([&](const data::reserve_t<0>& e) { return e.kind == N && e.key == id; },
           [&](const data::reserve_t<0>& e) { release_reserve(act, system, e); });
}

// The casts rest on kind naming the entry's concrete type, as reserve() builds it: kind N goes
// with data::reserve_t<N>.
void release_reserve(act::action_t* act, system_t* system, const data::reserve_t<0>& entry) {
    if (entry.kind == 2) {
        const auto& slot = static_cast<const data::reserve_t<2>&>(entry);
        if (!system) return;
        removed_objects_t removed = remove_unit_helper(lowers_of(*system), slot.extra1);
        // The floor objects go even without an act action; only the erase of their actors needs
        // one.
        if (removed.found && act) (void)act->push_erase_actors(std::move(removed.ids));
    } else if (entry.kind == 3) {
        if (!system || !act) return;
        unit_leave_check(static_cast<const data::reserve_t<3>&>(entry), *act);
    }
}

void release_reserve(act::order_list_t& orders, system_t& system, const data::reserve_t<0>& entry,
                     const std::shared_ptr<unit::unit_t>& actor) {
    if (entry.kind == 2) {
        remove_unit_actor(static_cast<const data::reserve_t<2>&>(entry).extra1, orders, system, actor);
    } else if (entry.kind == 3) {
        unit_leave(static_cast<const data::reserve_t<3>&>(entry), orders, system, nullptr, actor);
    }
}

void settle_pending_reserves(act::action_t& act, system_t& system, const std::unordered_set<int32_t>& owners) {
    settle([&owners](const data::reserve_t<0>& e) { return owners.count(e.id) != 0; },
           [&](const data::reserve_t<0>& e) { release_reserve(&act, &system, e); });
}

void settle_all_reserves(act::action_t& act, system_t& system) {
    settle([](const data::reserve_t<0>&) { return true; },
           [&](const data::reserve_t<0>& e) { release_reserve(&act, &system, e); });
}

void settle_pending_reserves(act::order_list_t& orders, system_t& system, const std::unordered_set<int32_t>& owners,
                             const std::shared_ptr<unit::unit_t>& actor) {
    settle([&owners](const data::reserve_t<0>& e) { return owners.count(e.id) != 0; },
           [&](const data::reserve_t<0>& e) { release_reserve(orders, system, e, actor); });
}

void settle_all_reserves(act::order_list_t& orders, system_t& system, const std::shared_ptr<unit::unit_t>& actor) {
    settle([](const data::reserve_t<0>&) { return true; },
           [&](const data::reserve_t<0>& e) { release_reserve(orders, system, e, actor); });
}

// The member templates are defined in this source, so another N needs a line here, an extern
// declaration in the header and a wider static_assert.
template class reserve_t<1>;
template class reserve_t<2>;
template class reserve_t<3>;

}  // namespace dunvel::battle::logic
