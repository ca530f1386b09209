// An enemy unit. Its parameters live in a record of its own
// (enemy_record_t), saved inside the battle's save as the bytes of "npc": a
// tagged-value list kept beside the decoded record and encoded again only
// after a change, so that saving an unchanged enemy reuses its bytes. The
// record is decoded lazily, on the first access after a restore.
//
// An enemy may carry items (dropped when it is defeated) and an amount of
// money of its own.
//
// Main thread only.
#pragma once

#include "battle/floor/npc_unit.h"
#include "data/item.h"
#include "data/level_table.h"

#include <cfloat>
#include <deque>
#include <functional>
#include <vector>

namespace dunvel::battle {

// The floor's item selection for an enemy's carried item: an item id drawn
// from the floor's weighted rows with the given generator; 0 for none.
// By default the floor items' pick_enemy_item (floor_items.h); tests may put
// another in. None: enemies carry nothing.
using enemy_item_pick_fn = int32_t (*)(system_t* system, Xorshift::xorshift_t<64>& generator);
enemy_item_pick_fn set_enemy_item_pick(enemy_item_pick_fn pick);

}  // namespace dunvel::battle

namespace dunvel::battle::unit {

struct enemy_record_t {
    data::level_state_t levels;
    // The level it was spawned with, moved along with every set_level.
    int32_t base_level = 0;
    double hp = DBL_MAX;
    data::condition_table_t conditions;
    // Front first.
    std::deque<data::item_t> carried;
    int32_t amount = 0;
    uint8_t has_amount = 0;
    // The current info id when it differs from the origin one, else 0.
    int32_t transformed_id = 0;

    // The default record: level 1, full hit points, nothing carried.
    static enemy_record_t make_default();
};

// The "npc" bytes of a record, and a record from them. Reading fills what
// the bytes hold over the default record and settles the experience.
std::vector<uint8_t> encode_enemy_record(const enemy_record_t& record);
void decode_enemy_record(const uint8_t* begin, const uint8_t* end, enemy_record_t& record);

// The record with its saved bytes.
struct enemy_record_holder_t {
    enemy_record_t record;
    int32_t built = 0;
    std::vector<uint8_t> saved_bytes;
    int32_t bytes_valid = 0;

    // The record, built from the bytes (or by default) on first use; asked
    // at every passive look-up, so the built case stays inline.
    enemy_record_t& ensure_built() {
        if (!built) build();
        return record;
    }
    void build();
};

class enemy_unit_t : public npc_unit_t {
public:
    explicit enemy_unit_t(const unit_init_t& init);
    ~enemy_unit_t() override;

    // Advances its own generator, only for a party-side enemy.
    void reseed() override;

    void save(::kdl::writer_t& map) const override;
    [[nodiscard]] npc_kind_t npc_kind() const override { return npc_kind_t::enemy; }
    bool is_present() const override;
    int32_t level() const override;
    int32_t current_level() const override { return level(); }
    int32_t best_level() const override;
    int32_t level_cap() const override { return 32767; }
    level_result_t set_level(int32_t level) override;
    level_result_t gain_exp(int32_t) override { return {}; }
    void settle_exp(bool) override {}
    double hp() const override;
    double max_hp() const override;
    double stat_max_hp() const override;
    // 99999 and above mean the cap. With clamp, a rise (not of a fixed-hit-point
    // enemy) stops at the cap and answers false; else whether the value exceeds the cap.
    bool set_hp_capped(double value, bool clamp, double cap) override;
    bool set_hp(double value, bool clamp) override;
    // The pinch line rises from configuration 28 at level 1 to 29 at level 100.
    bool in_pinch() const override;
    range_limit_t range_limit() const override;
    std::unique_ptr<advance_conditions_result_t> advance_conditions() override;
    data::param_block_t equipment_parameters_for(const data::param_block_t&) const override { return {}; }
    void add_equipment_parameters(data::param_block_t&, const data::param_block_t&) const override {}
    bool set_info(info::unitinf_t info, bool side_flag, bool form_flag) override;
    bool is_object_like() const override;
    bool cannot_act() const override { return is_object_like(); }
    bool has_still_condition() const override;
    bool is_still() const override { return has_still_condition(); }
    bool is_inert_object() const override;
    data::passive_table_ptr own_passives() const override;
    const data::passive_table_t* lend_own_passives(data::passive_table_ptr& keep) const override;
    data::condition_table_t* condition_passives_mut() override;
    const data::condition_table_t* condition_passives() const override;
    void invalidate_caches() override;
    // A hidden enemy hides from the current player unit within reach.
    int32_t reaction(int32_t force) override;

    // ---- Carried items and amount ----
    // Pushes the item at the front (equipment with its count 0); id 0 is ignored.
    void carry_item(data::item_t item);
    bool any_carried_item(const std::function<bool(const data::item_t&)>& test) const;
    bool any_carried_item_mut(const std::function<bool(data::item_t&)>& test);
    // The first item that passes, removed; an all-zero item when none does.
    data::item_t take_carried_item_if(const std::function<bool(const data::item_t&)>& test);
    std::deque<data::item_t> take_carried_items();
    int32_t carried_amount(const info::skillinf_t* skill) const;
    int32_t add_carried_amount(int32_t amount);
    int32_t take_carried_amount(const info::skillinf_t* skill, int32_t amount);

    const enemy_record_t& record() const { return holder_.ensure_built(); }
    // The record for change: the saved bytes go stale.
    enemy_record_t& record_mut();
    bool saved_bytes_valid() const { return holder_.bytes_valid != 0; }

private:
    bool fixed_hp_object() const;
    double kind_max_hp() const;

    mutable enemy_record_holder_t holder_;
    mutable data::passive_table_ptr own_;
    mutable int32_t range_cache_ = 0;
};

std::shared_ptr<unit_t> make_enemy_unit(unit_init_t& init, const ::kdl::node_t& saved);

}  // namespace dunvel::battle::unit
