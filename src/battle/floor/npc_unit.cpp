/*
 * Decides when an AI-driven unit takes part in hiding and showing, and turns its verdict into
 * orders. settle_activity arms the unit, the first react or react_b lists it, and the verdict goes
 * to whichever builders sit in the hook slot. The rest looks up complete-resist rows: units of one
 * id group share a lazily filled record, owned by the units that use it and found again through a
 * map of weak references.
 */
#include "battle/floor/npc_unit.h"

#include "battle/floor/unit_controllers.h"
#include "engine/hook_slot.h"

#include <map>
#include <mutex>

namespace dunvel::battle::unit {

namespace {

dunvel::hook_slot<npc_orders_i*> g_orders{"battle/floor/npc_unit.npc_orders", &npc_order_builders()};

bool in_resist_range(int32_t id) { return (id >= 110 && id <= 199) || (id >= 310 && id <= 399); }
// The tens digit: 123 and 323 both give 2, so the two id ranges share their groups.
int32_t resist_group(int32_t id) { return (id % 100) / 10; }

// The references are weak, so a record goes with the last unit holding it and a later unit starts
// a fresh one. The map itself is never deleted and stays usable during static destruction.
std::map<int32_t, std::weak_ptr<npc_unit_t::complete_resist_passives_t>>& resist_groups() {
    static std::once_flag once;
    static std::map<int32_t, std::weak_ptr<npc_unit_t::complete_resist_passives_t>>* groups = nullptr;
    std::call_once(once, [] { groups = new std::map<int32_t, std::weak_ptr<npc_unit_t::complete_resist_passives_t>>(); });
    return *groups;
}

}  // namespace

npc_orders_i* set_npc_orders(npc_orders_i* orders) { return g_orders.set(orders); }

std::vector<std::weak_ptr<npc_unit_t>>& reacting_npcs() {
    static std::vector<std::weak_ptr<npc_unit_t>> list;
    return list;
}

npc_unit_t::npc_unit_t(const unit_init_t& init) : unit_t(init) {}

bool npc_unit_t::is_hidden() const { return active_ && ai_ && ai_->hidden; }

std::vector<int32_t> npc_unit_t::planned_cells() const { return ai_ ? ai_->planned_cells : std::vector<int32_t>{}; }

void npc_unit_t::settle_activity() {
    active_ = has_passive(info::passive{91}) ? 1 : 0;
    applied_weight = 1.0;
    // -1 means still to be listed; register_reacting turns it into 1, so an inactive unit, already
    // at 1, is never added there.
    registration_ = active_ ? -1 : 1;
}

void npc_unit_t::give_memory() {
    if (!has_passive(info::passive{51})) return;
    logic::ai_t& controller = ai();
    if (!controller.special_lists) controller.special_lists = std::make_unique<logic::ai_t::special_lists_t>();
}

void npc_unit_t::register_reacting() {
    if (registration_ >= 0) return;
    registration_ = 1;
    // shared_from_this needs a unit already owned by a shared_ptr, so this cannot run from a
    // constructor.
    reacting_npcs().push_back(std::static_pointer_cast<npc_unit_t>(shared_from_this()));
}

void npc_unit_t::react_with(std::shared_ptr<void>& orders, int32_t argument, void* context, bool sub) {
    if (!active_) return;
    register_reacting();
    const int32_t verdict = reaction(argument);
    if (!g_orders.get()) return;
    if (verdict == 1)
        g_orders.get()->hide_npc(orders, *this, context, sub);
    else if (verdict == 2)
        g_orders.get()->show_npc(orders, *this, context, sub);
}

void npc_unit_t::react(std::shared_ptr<void>& orders, int32_t argument, void* context) {
    react_with(orders, argument, context, false);
}

void npc_unit_t::react_b(std::shared_ptr<void>& orders, int32_t argument, void* context) {
    react_with(orders, argument, context, true);
}

npc_unit_t::complete_resist_passives_t* npc_unit_t::complete_resist_passives() const {
    const int32_t id = info_id();
    const int32_t group = in_resist_range(id) ? resist_group(id) : -1;
    if (group == resist_group_) return resist_ptr_;
    resist_group_ = group;
    resist_.reset();
    resist_ptr_ = nullptr;
    if (group < 0) return nullptr;
    std::weak_ptr<complete_resist_passives_t>& shared = resist_groups()[group];
    resist_ = shared.lock();
    if (!resist_) {
        resist_ = std::make_shared<complete_resist_passives_t>();
        resist_->group = group;
        shared = resist_;
    }
    resist_ptr_ = resist_.get();
    return resist_ptr_;
}

const complete_resist_sets_t* npc_unit_t::complete_resist_sets(int32_t unit_id) const {
    complete_resist_passives_t* record = complete_resist_passives();
    if (!record || !in_resist_range(unit_id) || resist_group(unit_id) != record->group) return nullptr;
    // Ids 110 to 199 take slots 10 to 19 and ids 310 to 399 slots 0 to 9: 123 gives 13, 323 gives
    // 3.
    const size_t index = static_cast<size_t>((unit_id >= 110 && unit_id < 200 ? 10 : 0) + unit_id % 10);
    complete_resist_passives_t::entry_t& entry = record->entries[index];
    if (!entry.computed) {
        // Set before the search, so an id without qualifying rows is remembered as null and not
        // searched again.
        entry.computed = 1;
        auto sets = std::make_unique<complete_resist_sets_t>();
        bool any = false;
        for (const info::passiveinf_t row : info::passiveinf_equal_range(unit_id)) {
            const int32_t kind = row.passive_kind();
            if (kind != 3 && kind != 5) continue;
            const float values[3] = {row.param_a(), row.param_b(), row.param_c()};
            for (size_t i = 0; i < 3; ++i) {
                // Written as a negation so that a NaN is skipped too.
                if (!(values[i] >= 1.0f)) continue;
                (kind == 3 ? sets->kind3 : sets->kind5)[i].insert(row);
                any = true;
            }
        }
        if (any) entry.sets = std::move(sets);
    }
    return entry.sets.get();
}

}  // namespace dunvel::battle::unit
