/*
 * Runs a caller's test over the items on the floor, then over those enemies carry, and marks the
 * passing ones identified in place. The action and list variants both go through sweep_items with
 * a callback that turns each reported floor item into a footer; they differ only in where the
 * footer goes.
 */
#include "battle/events/item_sweeps.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kSweepStateBits = 0x18, kSweepIdentified = 0x10;

// Both state bits are cleared before 0x10 is set and the other flags stay: 0x0B becomes 0x13.
void mark_swept(data::item_t& item) { item.flags = (item.flags & ~kSweepStateBits) | kSweepIdentified; }

// The test sees a record holding only the id.
bool passes(const item_test_t& predicate, int32_t id) {
    // An empty test passes nothing, so the sweep then marks and reports no item.
    if (!predicate) return false;
    data::item_t probe;
    probe.id = id;
    // The probe is a local copy, so whatever the test writes to it is lost.
    return predicate(probe);
}

std::unique_ptr<act::suborder_t> footer_for(const unit::litem_t& floor_item, const data::item_t& item) {
    auto footer = std::make_unique<act::footer_so>();
    footer->unit_id = floor_item.id();
    footer->text = item.long_name({0, 3, 8, 3, 8, false, false, false});
    return footer;
}

}  // namespace

bool sweepable(const data::item_t& item) { return item.is_unidentified(); }

void sweep_items(system_t& system, const on_swept_item_t& on_item, const item_test_t& predicate) {
    lowers_of(system).refresh();
    // Copied first: a report may add or remove floor objects.
    std::vector<std::shared_ptr<unit::litem_t>> floor_items;
    for (const auto& entry : lowers_of(system).entries())
        if (auto item = std::dynamic_pointer_cast<unit::litem_t>(entry.object)) floor_items.push_back(std::move(item));
    for (const auto& floor_item : floor_items) {
        data::item_t& item = floor_item->item;
        if (!sweepable(item) || !passes(predicate, item.id)) continue;
        if (item.id != 0) mark_swept(item);
        // Reported after marking, so a footer's long name is taken from the already identified
        // record.
        if (on_item) on_item(*floor_item, item);
    }
    for (const auto& [key, unit] : units_of(system)) {
        auto* enemy = dynamic_cast<unit::enemy_unit_t*>(unit.get());
        if (!enemy) continue;
        (void)enemy->any_carried_item_mut([&predicate](data::item_t& item) {
            if (sweepable(item) && passes(predicate, item.id) && item.id != 0) mark_swept(item);
            // False lets the walk go on to the next carried item.
            return false;
        });
    }
}

void sweep_items_to_action(system_t& system, act::action_t* action, const item_test_t& predicate) {
    sweep_items(
        system,
        [action](const unit::litem_t& floor_item, data::item_t& item) {
            // Without an action the footers are dropped, but the items are still marked.
            if (action) (void)action->push_suborder(footer_for(floor_item, item));
        },
        predicate);
}

void sweep_items_to_list(system_t& system, std::vector<std::unique_ptr<act::suborder_t>>* list,
                         const item_test_t& predicate) {
    sweep_items(
        system,
        [list](const unit::litem_t& floor_item, data::item_t& item) {
            if (list) list->push_back(footer_for(floor_item, item));
        },
        predicate);
}

}  // namespace dunvel::battle::logic
