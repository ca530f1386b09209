// A companion unit. Like the player's, its state lives in the saved game:
// level and experience in its valet record ("dvalet"), hit points,
// conditions and spawn value in its entry of the status record. A valet
// whose hit points are set to exactly 0 keeps the smallest normal double
// there, so that the entry still reads as "set"; it reads as down all the
// same. Leaving while down takes it out of the active set and makes it whole
// in its saved state for the next time it joins.
//
// Main thread only.
#pragma once

#include "battle/floor/npc_unit.h"
#include "battle/floor/unit_chain.h"
#include "data/run_records.h"
#include "data/valets.h"

namespace dunvel::battle::unit {

// Raised whenever a valet comes, goes, falls or rises.
uint32_t& valet_generation();

class valet_unit_t : public npc_unit_t, public has_unit_chain_t {
public:
    explicit valet_unit_t(const unit_init_t& init);
    ~valet_unit_t() override;

    void save(::kdl::writer_t& map) const override;
    [[nodiscard]] npc_kind_t npc_kind() const override { return npc_kind_t::valet; }
    void actor_call() override;

    int32_t level() const override;
    int32_t current_level() const override { return level(); }
    int32_t best_level() const override;
    int32_t level_for_actions() const override { return best_level(); }
    int32_t level_cap() const override;
    level_result_t set_level(int32_t level) override;
    level_result_t gain_exp(int32_t amount) override;
    void settle_exp(bool reset) override;
    // 0 while down; else the saved hit points, at least 0; 0 without a saved state.
    double hp() const override;
    bool set_hp_capped(double value, bool clamp, double cap) override;
    bool set_hp(double value, bool clamp) override;
    range_limit_t range_limit() const override;
    std::unique_ptr<advance_conditions_result_t> advance_conditions() override;
    data::param_block_t equipment_parameters_for(const data::param_block_t&) const override { return {}; }
    void add_equipment_parameters(data::param_block_t&, const data::param_block_t&) const override {}
    bool set_info(info::unitinf_t info, bool side_flag, bool form_flag) override;
    data::passive_table_ptr own_passives() const override;
    const data::passive_table_t* lend_own_passives(data::passive_table_ptr& keep) const override;
    data::condition_table_t* condition_passives_mut() override;
    const data::condition_table_t* condition_passives() const override;
    void invalidate_caches() override;
    int32_t skill_rank() const override;
    // A hidden valet hides from its remembered target, or else from the
    // first unit of the unit map that is of no side and not immune, within
    // reach; that unit becomes the remembered target.
    int32_t reaction(int32_t force) override;
    // While hidden: the largest value of its passive-91 rows (0.0 at least),
    // 0.0 when the current player unit holds passive 29.
    double reaction_weight() const override;

    std::shared_ptr<unit_t> followed_unit() const override;
    std::shared_ptr<unit_t> following_unit(bool alive_only) const override;
    unit_chain_t unit_chain() const override { return unit_chain_of(*this); }

    // The valet's record, or a static default one.
    const data::valet_t& valet_record() const;
    // On leaving: note a fall, leave the active set when down, make the saved state whole.
    void settle_state();
    // Stores hit points into the saved state (0 kept as the smallest normal double).
    void store_hp(double value);

    int32_t valet_id() const { return valet_id_; }
    int32_t spawn_value() const { return spawn_value_; }
    uint32_t party_key() const { return party_key_; }
    uint8_t spawn_flag() const { return spawn_flag_; }
    bool down() const { return down_ != 0; }
    bool registered() const { return registered_ != 0; }

    std::weak_ptr<unit_t> reaction_target;

private:
    // The saved state; made when `make` is set (null for valet id 0).
    data::unit_status_t* state(bool make) const;

    int32_t valet_id_;
    int32_t spawn_value_;
    uint32_t party_key_;
    uint8_t spawn_flag_;
    uint8_t stored_level_flag_;
    uint8_t registered_ = 0;
    uint8_t down_ = 0;
    mutable data::passive_table_ptr own_;
    mutable int32_t range_cache_ = 0;
};

std::shared_ptr<unit_t> make_valet_unit(unit_init_t& init, const ::kdl::node_t& saved);

}  // namespace dunvel::battle::unit
