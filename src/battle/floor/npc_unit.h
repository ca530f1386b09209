// The units the player does not steer, driven by an AI controller: the base
// of the valets and the enemies. It keeps whether the unit reacts at all
// (passive 91), its listing among the reacting NPCs, the weight its last
// hide or show order applied, and the complete-resist passives of its group.
//
// The orders that show and hide an NPC are built by the battle's order
// builders (npc_orders_i, events/npc_visibility.h).
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle::unit {

class npc_unit_t;

// The command step's builders of the orders that hide and show an NPC:
// `sub` asks for the sub-order forms.
class npc_orders_i {
public:
    virtual void hide_npc(std::shared_ptr<void>& orders, npc_unit_t& unit, void* context, bool sub) = 0;
    virtual void show_npc(std::shared_ptr<void>& orders, npc_unit_t& unit, void* context, bool sub) = 0;

protected:
    ~npc_orders_i() = default;
};
// The battle's own builders, the default (defined with the order builders,
// events/npc_visibility.cpp).
npc_orders_i& npc_order_builders();
// Puts other builders in (null: none); answers the previous ones.
npc_orders_i* set_npc_orders(npc_orders_i* orders);

// The rules' distance in steps between two areas; until the rules register
// theirs, the larger of the gaps along x and z (0 for touching areas).
using area_distance_fn = int32_t (*)(const rect_t& a, const rect_t& b);
area_distance_fn set_area_distance(area_distance_fn fn);
int32_t area_distance(const rect_t& a, const rect_t& b);

// The NPCs that reacted at least once, as weak references in order.
std::vector<std::weak_ptr<npc_unit_t>>& reacting_npcs();

// Six sets of passive rows granted by one unit id: kind 3 and kind 5, one
// set per side index whose value is at least 1.
struct complete_resist_sets_t {
    using row_set_t = std::set<info::passiveinf_t, data::row_address_less>;
    std::array<row_set_t, 3> kind3;
    std::array<row_set_t, 3> kind5;
};

class npc_unit_t : public unit_t {
public:
    // The complete-resist sets of one group of unit ids (110 to 199 and 310
    // to 399; the group is the tens digit), shared by every unit of the group.
    struct complete_resist_passives_t {
        struct entry_t {
            uint8_t computed = 0;
            std::unique_ptr<complete_resist_sets_t> sets;
        };
        int32_t group = 0;
        std::array<entry_t, 20> entries;
    };

    explicit npc_unit_t(const unit_init_t& init);

    bool is_present() const override { return !is_hidden(); }
    // Active and flagged hidden by its controller.
    bool is_hidden() const override;
    std::vector<int32_t> planned_cells() const override;
    // 0 none, 1 hide, 2 show.
    virtual int32_t reaction(int32_t argument) = 0;
    virtual double reaction_weight() const { return 0.0; }

    // Lists the unit among the reacting NPCs on its first reaction.
    void register_reacting();
    // When active: asks reaction and builds the hide (1) or show (2) orders.
    void react(std::shared_ptr<void>& orders, int32_t argument, void* context);
    // The same with the sub-order builders.
    void react_b(std::shared_ptr<void>& orders, int32_t argument, void* context);

    // The group's record (null outside the ranges), kept while the group holds.
    complete_resist_passives_t* complete_resist_passives() const;
    // The sets of one unit id of the unit's group, made on first use; null
    // for an id of another group, outside the ranges, or without rows.
    const complete_resist_sets_t* complete_resist_sets(int32_t unit_id) const;

    bool active() const { return active_ != 0; }
    int32_t registration() const { return registration_; }

    double applied_weight = 0.0;
    uint8_t reaction_pending = 0;
    std::shared_ptr<int32_t> hide_token;

protected:
    using target_fn = std::function<bool()>;
    // The verdict of a hidden NPC. Early in the floor, while the battle
    // driver is busy and no wake was requested, the NPC only joins the
    // reacting units; otherwise a target within reach (find_target) makes it
    // hide (1) and records the enemy turn; without one it shows itself (2)
    // when forced or when its last sighting is two or more enemy turns old.
    int32_t hidden_reaction(bool force, const target_fn& find_target);
    // Alive and at most four steps away.
    [[nodiscard]] bool within_reach(const unit_t& target) const;
    // The end of a valet's or an enemy's construction: activity from passive 91.
    void settle_activity();
    // Gives the controller an empty memory record under passive 51.
    void give_memory();

private:
    void react_with(std::shared_ptr<void>& orders, int32_t argument, void* context, bool sub);

    mutable std::shared_ptr<complete_resist_passives_t> resist_;
    mutable int32_t resist_group_ = -1;
    mutable complete_resist_passives_t* resist_ptr_ = nullptr;
    int32_t registration_ = 1;
    uint8_t active_ = 0;
};

}  // namespace dunvel::battle::unit
