// The unit the player steers. It keeps almost nothing itself: level and
// experience live in the saved player record ("pc"), hit points, MP,
// satiety, the deviltry gauge and the held conditions in the saved status
// record, its own passives are the party's passive table. Everything that
// happens to the player on a floor is therefore at once part of the saved
// game; every write here makes the record's saved copy stale.
//
// Also here: the free functions through which the rules reach the player's
// resources without a unit.
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"
#include "battle/floor/unit_chain.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::battle::unit {

class player_unit_t : public unit_t, public has_unit_chain_t {
public:
    explicit player_unit_t(const unit_init_t& init);
    ~player_unit_t() override;

    void actor_call() override;

    int32_t level() const override;
    int32_t current_level() const override { return level(); }
    int32_t best_level() const override;
    // Configuration 6, 100 when absent.
    int32_t level_cap() const override;
    level_result_t set_level(int32_t) override { return {}; }
    level_result_t gain_exp(int32_t amount) override;
    void settle_exp(bool reset) override;
    int32_t attack_info_word() const override;
    double hp() const override;
    bool set_hp_capped(double value, bool clamp, double cap) override;
    bool set_hp(double value, bool clamp) override;
    std::pair<basic_action_info_t, int32_t> basic_action_info() const override;
    std::optional<plain_basic_action_t> plain_basic_action() const override { return std::nullopt; }
    bool has_override_action() const override;
    range_limit_t range_limit() const override;
    std::unique_ptr<advance_conditions_result_t> advance_conditions() override;
    data::param_block_t passive_modifiers(const data::param_block_t& base) const override;
    data::param_block_t equipment_parameters_for(const data::param_block_t& base) const override;
    void add_equipment_parameters(data::param_block_t& values, const data::param_block_t& base) const override;
    bool set_info(info::unitinf_t info, bool side_flag, bool form_flag) override;
    data::passive_table_ptr own_passives() const override;
    data::condition_table_t* condition_passives_mut() override;
    const data::condition_table_t* condition_passives() const override;
    std::vector<int32_t> passive_ids() const override;
    void invalidate_caches() override;

    std::shared_ptr<unit_t> followed_unit() const override { return {}; }
    std::shared_ptr<unit_t> following_unit(bool alive_only) const override;
    unit_chain_t unit_chain() const override { return unit_chain_of(*this); }

    // The OR of the first parameters of the passive-16 rows, cached in the status record.
    uint32_t passive16_flags() const;

    // Kept for the rule layer.
    std::set<int32_t> rule_set;
    std::vector<int32_t> rule_list;

private:
    struct equipment_cache_t {
        uint32_t generation = 0;
        data::param_block_t base{};
        data::param_block_t values{};
    };
    mutable std::unique_ptr<equipment_cache_t> equipment_;
};

// Makes a player unit from its construction record; the restore maker.
std::shared_ptr<unit_t> make_player_unit(unit_init_t& init, const ::kdl::node_t& saved);

}  // namespace dunvel::battle::unit

namespace dunvel::battle {

// The player's stored MP, satiety and deviltry gauge, written (the status
// record made stale) and read as they are.
void set_player_mp(int32_t value);
void set_player_satiety(int32_t value);
void set_player_satiety2(int32_t value);
void set_player_status16(float value);
int32_t player_mp_raw();
int32_t player_satiety_raw();
float player_status16_raw();
// The value when it is below the stored one; else the stored one, at least 0.
int32_t clamp_to_player_mp(int32_t value);
int32_t clamp_to_player_satiety(int32_t value);
float clamp_to_player_status16(float value);
// The stored values limited to [0, maximum] (a maximum below 0 wins).
int32_t player_mp();
int32_t player_satiety();
// Integer variable 14; 0 with fewer than 15 variables.
int32_t player_max_mp();
// M = configuration 4, B = configuration 3 plus the run's satiety modifier:
// M when M < B, else B raised to 0.
int32_t player_satiety_cap();
// The deviltry gauge's maximum: the tier of the level-99 deviltry set, made
// once; the reset makes the next call build it again.
float global_max_value();
void reset_global_max_value();

struct player_maxima_t {
    double hp = 0.0;
    int32_t mp = 0;
    int32_t satiety = 0;
    float deviltry = 0.0f;
};
player_maxima_t player_maxima(const unit::unit_t& unit);

}  // namespace dunvel::battle
