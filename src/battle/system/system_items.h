// The items face of the battle system object: the floor items, the rewards
// and the collectibles (kotodama and youkon) the floor hands out, with the
// switches and lists that decide them (`items` of the system object).
//
// The record keeps a reference to the system it belongs to, since an item
// is placed on the floor and shown on the screen. A caller that needs only
// this record includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "data/unit_table.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace dunvel::data {
struct item_t;
}

namespace dunvel::battle {

class system_t;
namespace unit {
class litem_t;
}

// A floor item just made, with the presentation chain of its actor.
struct item_spawn_t {
    std::shared_ptr<unit::litem_t> item;
    order_chain_t chain;
};

// Floor items, rewards and collectibles (floor_items.cpp).
class floor_items_t {
public:
    explicit floor_items_t(system_t& system) : system_(system) {}
    floor_items_t(const floor_items_t&) = delete;
    floor_items_t& operator=(const floor_items_t&) = delete;

    // The one routine that makes a floor item; origin 0 to 6 decides the
    // identification check (see floor_items.h).
    item_spawn_t add_floor_item(const info::unitinf_t& record, horizontal_t<int> cell, int32_t origin,
                                const data::item_t& item, const std::shared_ptr<void>& completion);
    bool add_initial_items(bool all_categories);
    // A new item of the kind made as the floor's own items are: goods take
    // their full stack, weapons and armour are rolled from the floor's item
    // table (without one they are only settled, as a picked-up record is);
    // every record then takes its identification from the run's knowledge.
    // Draws from the floor's acquisition generators. An empty record without
    // a kind.
    data::item_t roll_new_item(const info::unitinf_t& record);
    int32_t add_reward_item(int32_t x, int32_t y, int32_t dir, float bonus, int32_t collectible, bool exclude);
    void item_actor_waits(const order_chain_t& order, const unit::litem_t& item,
                          const std::shared_ptr<void>& completion, double delay);
    bool present_reward_item(const item_spawn_t& spawn);
    int32_t kotodama_to_grant(int32_t id, bool forced);
    int32_t roll_reward_collectible(int32_t kind, int32_t variant);
    int32_t roll_drop_collectible(int32_t enemy_id, const unit::unit_t* unit, int32_t variant);
    int32_t floor_flag(int32_t kind);
    void popup_kotodama(int32_t id, bool log, double seconds);
    void popup_youkon(int32_t count, bool log, double seconds);
    void added_summons();

    // Kotodama chance, reward kotodama, reward kinds 0 and 1, youkon drops,
    // kotodama drops.
    std::array<uint8_t, 6> collectible_flags{1, 1, 1, 1, 1, 1};
    // The enemies singled out for kotodama drops, by unit id.
    std::map<int32_t, int32_t> kotodama_candidates;
    // The two id lists the battle save keeps as "lyki" and "lyriki".
    std::set<int32_t> defeated_ids, second_ids;
    // Set when an enemy is defeated or taken off the floor for its rewards.
    // Not saved.
    bool defeat_this_turn = false;

private:
    system_t& system_;
};

// The items record of a system, for a caller that holds only the system's
// address and needs nothing else of it.
[[nodiscard]] floor_items_t& items_of(system_t& system);

}  // namespace dunvel::battle
