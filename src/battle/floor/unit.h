// The battle unit base: what the player's unit, the companions (valets),
// enemies and neutral units share on top of the object base. A unit has its
// own generator (has_seeds_t), a square area of cells (has_area_t) and a
// facing (has_dir_t); its type word says whose side it is on; it keeps its
// controllers, its grab links (battle/unit_hug.h), a stack of shown
// positions, and caches of what it derives from its passives.
//
// Type word: byte 0 the side byte (bit 0 the player, bit 1 a valet, bits 2
// and 3 their special states; non-zero means the party's side), byte 1 the
// enemy byte (bit 0 present while outside the grid, bit 1 a party-side
// enemy, bit 2 its special state, bit 3 a further enemy class).
//
// Passives come from three sources, asked in this order: the unit's own
// passive table, its condition table (a unit holds a condition while an entry
// of that table names it) and the conditions the floor appends to every
// unit, one table shared by all units until the rules drop the cache.
//
// Promises:
//   - A unit is alive while hp() is at least 1; every rule here uses that test.
//   - save writes the keys read_unit_init reads back (battle/unit_init.h).
//   - The passive queries never fail: missing tables give empty answers.
//
// Main thread only.
#pragma once

#include "data/bt_message.h"
#include "battle/floor/unit_init.h"
#include "battle/floor/unit_object.h"
#include "data/item_params.h"
#include "data/passives.h"
#include "data/random_helpers.h"
#include "engine/xorshift.h"

#include "battle/floor/stratum_geometry.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dunvel::data {

// The passive rows a floor appends to every unit, by passive kind.
struct append_conditions_t : granted_rows_t {};

}  // namespace dunvel::data

namespace dunvel::battle::unit {

struct hug_t;
class unit_t;
class lower_t;

// A shown position the rules push onto a unit: the cell its area is drawn at.
struct position_t {
    int32_t x = 0, z = 0;
};

class has_seeds_t {
public:
    explicit has_seeds_t(Xorshift::xorshift_t<64> seeds) : seeds_(seeds) {}
    virtual ~has_seeds_t() = default;
    // Advances the generator by (counter + time / 55) mod 13 steps, the
    // counter being process-wide and raised by every reseed.
    virtual void reseed();

    Xorshift::xorshift_t<64>& seeds() { return *seed_ptr_; }
    const Xorshift::xorshift_t<64>& seeds() const { return *seed_ptr_; }

private:
    Xorshift::xorshift_t<64> seeds_;
    Xorshift::xorshift_t<64>* seed_ptr_ = &seeds_;
};

// The steps of one reseed.
uint32_t reseed_steps(uint32_t counter, uint32_t time_ms);
// The steps of the next reseed at the current time; raises the counter.
uint32_t next_reseed_steps();

class has_area_t {
public:
    has_area_t(int32_t x, int32_t z, int32_t size) : size_(size), area_(cell_square(x, z, size)) {}
    int32_t size() const { return size_; }
    const rect_t& cell_area() const { return area_; }
    // Puts back an area saved from cell_area.
    void restore_area(const rect_t& area) { area_ = area; }
    // The centre of the area as a float point.
    horizontal_t<float> center() const;

protected:
    int32_t size_;
    rect_t area_;
};

class has_dir_t {
public:
    has_dir_t(int32_t* x, int32_t* z, int32_t dir) : x_(x), z_(z), dir_(dir) {}
    int32_t dir() const { return dir_; }
    void set_dir(int32_t dir) { dir_ = dir; }

protected:
    int32_t* x_;
    int32_t* z_;
    int32_t dir_;
};

// {change kind (2 up past the best, 1 up, 0 same, -1 down), two values}.
struct level_result_t {
    int32_t change = 0;
    int32_t first = 0;
    int32_t second = 0;
};

struct range_limit_t {
    int32_t limit = 0;
    bool unlimited = false;
};

// What one condition advance changed.
struct advance_conditions_result_t {
    virtual ~advance_conditions_result_t() = default;
    uint8_t changed = 0;
    std::vector<uint32_t> changes;
    std::vector<uint32_t> player_changes;
};

// The player's advance, which also advances the floor's turn.
struct advance_conditions_result_ex : advance_conditions_result_t {
    // At least one timed floor-wide condition ran out; the flag words of all
    // of them as they stood when the first one ran out.
    uint8_t floor_conditions_expired = 0;
    uint32_t expired_flags = 0;
    uint8_t spare = 0;
    uint8_t traps_expired = 0;
    // Traps taken off the floor this turn, and those that counted down but not out.
    std::vector<std::shared_ptr<lower_t>> expired_traps;
    std::vector<std::shared_ptr<lower_t>> counting_traps;
};

// A skill row of a skill list: {skill id, lowest level, highest level, weight}.
struct skill_row_t {
    int32_t skill_id = 0;
    int16_t lowest = 0;
    int16_t highest = 0;
    float weight = 0.0f;
};

struct skill_entry_t {
    const skill_row_t* row = nullptr;
    int32_t value = 0;
    uint8_t flag = 1;
};

// The skills a unit may choose from. The list owns the rows its entries
// point at, so that no entry outlives its row when the unit's rows are
// replaced or the other cache slot is rebuilt.
struct skill_list_t {
    std::vector<skill_entry_t> entries;
    std::deque<skill_row_t> rows;

    // Appends {a copy of row, 0, 1}.
    void append(const skill_row_t& row);
};

struct basic_action_t {
    int32_t skill_id = 0;
    info::skillinf_t row;
    int32_t action_id = 0;
};

struct basic_action_info_t {
    bool flag = true;
    int32_t action_id = 0;
    data::passive_counts_t passives86;
    bool valid = true;
};

struct passive_skill_entry_t {
    int32_t skill_id = 0;
    float first = 0.0f;
    float second = 0.0f;
};

struct condition_ids_t {
    bool changed = false;
    std::vector<uint32_t> earlier_ids;
};

struct reapplied_conditions_t {
    bool changed = false;
    std::vector<uint32_t> earlier_ids;
    std::vector<uint32_t> reapplied_ids;
};

// The level-scaled value record {levels N, value at level 1, value at level
// N, factor at full hit points, factor at the pinch line}.
struct hp_ratio_curve_t {
    int32_t levels = 1;
    double first = 0.0;
    double last = 0.0;
    double full_factor = 1.0;
    double pinch_factor = 1.0;
};

class unit_t : public object_t, public has_area_t, public has_dir_t, public has_seeds_t {
public:
    explicit unit_t(const unit_init_t& init);
    ~unit_t() override;

    // ---- Object operations ----
    void save(::kdl::writer_t& map) const override;
    bool relink_hug(const id_remap_t& remap) override;
    std::vector<interaction_t> interactions(int32_t action_type, int32_t argument) const override;
    void append_interaction(std::vector<interaction_t>& list, int32_t action_type) const override;
    // Other than 16 and 17 a type needs the unit alive, and 22 is then taken
    // at once; otherwise refused while the unit holds condition 0x24000005.
    [[nodiscard]] bool accepts_action(int32_t action_type) const override;
    rect_t area() const override { return area_; }
    [[nodiscard]] bool is_present() const override { return true; }

    // ---- Unit operations ----
    virtual int32_t level() const = 0;
    virtual int32_t current_level() const = 0;
    virtual int32_t best_level() const = 0;
    virtual int32_t level_cap() const = 0;
    virtual level_result_t set_level(int32_t level) = 0;
    virtual level_result_t gain_exp(int32_t amount) = 0;
    virtual void settle_exp(bool reset) = 0;
    virtual int32_t info_word() const;
    virtual int32_t attack_info_word() const { return info_word(); }
    // min(x, hp) while alive, else 0. (The rules' "hp_clamped".)
    virtual double clamp_to_hp(double x) const;
    // min(hp, max_hp) while alive, else 0.
    virtual double effective_hp() const;
    virtual double hp() const = 0;
    // Value 0 of stats().
    virtual double max_hp() const;
    virtual double stat_max_hp() const { return max_hp(); }
    [[nodiscard]] virtual bool set_hp_capped(double value, bool clamp, double cap) = 0;
    [[nodiscard]] virtual bool set_hp(double value, bool clamp) = 0;
    // Dead, or hp at most the pinch line (configuration 26) of max(1, max_hp).
    [[nodiscard]] virtual bool in_pinch() const;
    // {flag, action id, passive-86 rows, valid} of the basic action's skill
    // row (0x220000F1 without one) and the row's attack parameter.
    virtual std::pair<basic_action_info_t, int32_t> basic_action_info() const;
    virtual basic_action_info_t basic_action_record() const { return basic_action_info().first; }
    // The action id of basic_action_record() with the same look-ups, and the
    // basic action they read, where that record is unit_t's own, whose
    // passive-86 rows are passives_of_kind(86) whenever asked: a caller
    // needing the rows only sometimes asks for them then. Nullopt where a
    // kind makes its record otherwise (a kind overriding basic_action_info
    // overrides this too).
    struct plain_basic_action_t {
        int32_t action_id = 0;
        const basic_action_t* action = nullptr;
    };
    [[nodiscard]] virtual std::optional<plain_basic_action_t> plain_basic_action() const;
    [[nodiscard]] virtual bool has_override_action() const { return false; }
    virtual range_limit_t range_limit() const = 0;
    // One turn of the unit's conditions; the player's kind also moves the
    // floor on by one turn and answers an advance_conditions_result_ex.
    [[nodiscard]] virtual std::unique_ptr<advance_conditions_result_t> advance_conditions() = 0;
    // Passive-1 rows: second value x base[i] + first value into value i.
    virtual data::param_block_t passive_modifiers(const data::param_block_t& base) const;
    // equipment_parameters_for of the cached values.
    virtual data::param_block_t equipment_parameters() const;
    virtual data::param_block_t equipment_parameters_for(const data::param_block_t& base) const = 0;
    virtual void add_equipment_parameters(data::param_block_t& values, const data::param_block_t& base) const = 0;
    virtual std::vector<int32_t> planned_cells() const { return {}; }
    // Makes info current and stores the form flag; true (caches dropped)
    // when either changed.
    [[nodiscard]] virtual bool set_info(info::unitinf_t info, bool side_flag, bool form_flag);
    [[nodiscard]] virtual bool is_object_like() const { return has_object_flag(info()); }
    [[nodiscard]] virtual bool has_still_condition() const { return false; }
    [[nodiscard]] virtual bool cannot_act() const { return is_object_like(); }
    [[nodiscard]] virtual bool is_inert_object() const { return has_object_flag(info()) && !has_fixed_hp_flag(origin_info()); }
    [[nodiscard]] virtual bool is_hidden() const { return false; }
    [[nodiscard]] virtual bool is_still() const { return false; }
    // Which of the NPC kinds the unit is, as a cast to valet_unit_t or
    // enemy_unit_t would tell, without the cast's cost in the turn loops.
    enum class npc_kind_t : uint8_t { none, valet, enemy };
    [[nodiscard]] virtual npc_kind_t npc_kind() const { return npc_kind_t::none; }
    // The controller's latch word; answered and cleared, unless the unit
    // holds passive 28, which keeps it.
    [[nodiscard]] virtual int32_t keep_latch();
    // The player controller's repeat flag; answered and cleared, unless the
    // unit holds passive 27, which keeps it.
    [[nodiscard]] bool take_repeat();
    virtual data::passive_table_ptr own_passives() const = 0;
    // The own table for one query that calls back into nothing: a unit that
    // keeps its table itself lends it (no share taken, the lookups are hot);
    // otherwise `keep` holds a share for the query's length.
    virtual const data::passive_table_t* lend_own_passives(data::passive_table_ptr& keep) const {
        keep = own_passives();
        return keep.get();
    }
    // The condition table for change; the kind marks its saved copy stale.
    [[nodiscard]] virtual data::condition_table_t* condition_passives_mut() = 0;
    // Ids granted by passive 32: each row's first then second parameter, when non-zero.
    virtual std::vector<int32_t> passive_ids() const;
    [[nodiscard]] virtual const data::condition_table_t* condition_passives() const = 0;
    // Drops the skill lists, the basic action and the appended conditions.
    virtual void invalidate_caches();
    virtual int32_t level_for_actions() const { return best_level(); }
    virtual int32_t skill_rank() const { return 0; }

    // Units reseed only where a kind says so.
    void reseed() override {}

    // ---- Passives ----
    [[nodiscard]] bool has_passive(info::passive kind) const;
    data::passive_counts_t passives_of_kind(info::passive kind) const;
    bool visit_passives(info::passive kind, const data::passive_test_t& test) const;
    // Never empty: the floor's appended conditions, shared by every unit.
    const std::shared_ptr<data::append_conditions_t>& append_conditions() const;
    int32_t passive27_check() const;
    int32_t passive28_check() const;
    // Whether the unit holds the condition. (The rules' "has_condition".)
    [[nodiscard]] bool kind_has_id(uint32_t condition_id) const;
    // The distinct ids of the conditions held, ascending. (The rules'
    // "sorted_condition_ids".)
    std::vector<uint32_t> fold_kind_passives() const;
    // Removes every entry of the condition.
    condition_ids_t erase_condition(uint32_t condition_id);
    void copy_conditions_from(const unit_t& other);
    condition_ids_t clear_conditions();
    // Adds the rows the source grants, each lasting `value` turns; of two
    // entries of one kind from one source only the longer stays.
    condition_ids_t table_passive_query(uint32_t source_id, double value);
    std::vector<int32_t> sorted_ids() const;
    // {skill, rate pair} for every passive-95 row naming a skill.
    std::vector<passive_skill_entry_t> passive_skill_entries() const;
    // The largest first and second values of the passive-119 rows; {1, 1} without.
    std::pair<float, float> passive_rate_pair() const;
    // Takes a turn off condition 0x24000015 and answers the entries that ran out.
    data::removed_conditions_t kind_ids_24000015();
    // Drops the held conditions whose condition or row is gone.
    data::removed_conditions_t purge_condition_passives();
    // Adds again the held conditions whose record carries re-apply flag A
    // (first switch) or B (second switch).
    reapplied_conditions_t reapply_conditions(bool first, bool second);

    // ---- Basic action, skill list and derived values ----
    // Made under the current passive-94 state and kept while it holds.
    const basic_action_t& basic_action() const;
    // {action id, passive-86 rows} of basic_action_record.
    std::pair<int32_t, data::passive_counts_t> passive_map_copy() const;
    // The cached list: the outermost call uses the second slot (with the
    // basic action in place of the plain attack while passive 94 is held), a
    // call made while a list is built the first slot without it.
    const skill_list_t& skill_list() const;
    // Appends {skill, 0, 32767, 100} to the list being built.
    void push_rank_entry(int32_t skill_id) const;
    // The unit's parameters at its level, renewed when level or type word change.
    const data::param_block_t& cached_stats() const;
    // Cached values plus passive modifiers and equipment, value 0 at least 1.
    data::param_block_t stats() const;

    // ---- Fields ----
    uint32_t type() const { return type_; }
    void set_type(uint32_t type) { type_ = type; }
    uint8_t side_byte() const { return static_cast<uint8_t>(type_); }
    uint8_t enemy_byte() const { return static_cast<uint8_t>(type_ >> 8); }
    [[nodiscard]] bool is_player() const { return (type_ & 1u) != 0; }
    [[nodiscard]] bool alive() const { return hp() >= 1.0; }
    int32_t general() const { return general_; }
    void set_general(int32_t value) { general_ = value; }
    uint8_t form_flag() const { return form_flag_; }

    // The unit's controller: the player's, an NPC's, else a plain one made on first use.
    logic::log_t& log();
    const std::shared_ptr<logic::log_t>& plain_controller() const { return plain_; }
    const std::shared_ptr<logic::ai_t>& ai_controller() const { return ai_; }
    const std::shared_ptr<logic::pc_t>& player_controller() const { return pc_; }
    // Made on first use.
    logic::ai_t& ai();
    logic::pc_t& pc();

    std::shared_ptr<hug_t>& own_hug() { return own_hug_; }
    const std::shared_ptr<hug_t>& own_hug() const { return own_hug_; }
    std::weak_ptr<hug_t>& held_by() { return held_by_; }
    const std::weak_ptr<hug_t>& held_by() const { return held_by_; }
    std::vector<std::weak_ptr<position_t>>& positions() { return positions_; }

    // The warp solvers made for the unit's commands (expired ones are
    // dropped from the end when a new one is listed).
    std::vector<std::weak_ptr<void>> warp_records;
    // The player's hold on its companions' attacks; non-zero keeps a
    // valet's attack skills out of its choice.
    int32_t valet_attack_hold = 0;
    // The marker flags the unit lends the floor's marker word while it is
    // placed as the leader (the place-time refresh takes them); no record
    // grants a unit any.
    uint32_t marker_value = 0;

    // Moves the area so that its first corner is (x, z).
    void move_to(int32_t x, int32_t z);

    // Drain and regeneration in fractions of an HP (configuration 109 to
    // the HP); take_whole_units turns it into whole HP. Not saved.
    int32_t hp_accumulator = 0;

protected:
    struct skill_cache_t {
        skill_row_t row;
        int32_t state = 0;
        std::unique_ptr<skill_list_t> list;
    };
    struct stat_cache_t {
        bool valid = false;
        uint32_t type = 0;
        int32_t level = 0;
        data::param_block_t values{};
    };

    // The controllers may be made on first use from const queries.
    mutable std::shared_ptr<logic::log_t> plain_;
    mutable std::shared_ptr<logic::ai_t> ai_;
    mutable std::shared_ptr<logic::pc_t> pc_;

    // Caches, rebuilt from const queries.
    mutable skill_cache_t skill_cache_first_;
    mutable int32_t skill_nesting_ = 0;
    mutable skill_cache_t skill_cache_second_;
    mutable int32_t passive94_state_ = 0;
    mutable std::unique_ptr<basic_action_t> basic_action_;
    mutable std::shared_ptr<data::append_conditions_t> append_;
    uint8_t form_flag_ = 0;
    mutable stat_cache_t stat_cache_;
    mutable std::unique_ptr<skill_row_t> extra_row_;
    // The list a skill_list call is building, for push_rank_entry.
    mutable skill_list_t* building_ = nullptr;

    // One turn of the unit's own conditions into the result (passive-56
    // recovery, the hold of condition 0x24000009), then the latch word
    // alternated under passive 28.
    void advance_own_conditions(advance_conditions_result_t& result);

private:
    uint32_t type_;
    std::shared_ptr<hug_t> own_hug_;
    std::weak_ptr<hug_t> held_by_;
    std::vector<std::weak_ptr<position_t>> positions_;
    int32_t general_;
};

// Forgets the appended conditions all units share, so that the next unit
// that asks builds them anew.
void clear_append_conditions_cache();

// The skill-upgrade table: pairs {skill, upgraded skill} sorted by the
// first. No table file defines it, so it is empty.
const std::vector<std::pair<int32_t, int32_t>>& skill_upgrades();

// The curve's value for a unit: at level N for a valet with a saved record,
// else moved from level 1 towards level N; above the pinch line
// (configuration 26) scaled by the factor for the hit-point ratio.
double scaled_by_hp_ratio(const hp_ratio_curve_t& curve, int32_t valet_id, int32_t level, double hp, double max_hp);

// take_whole_units (the rules' "take_whole_hp"): splits off whole units of configuration value 109
// (10000 when absent): for |amount| at least that, leaves the signed
// remainder in amount and answers the signed quotient; else 0.
int32_t take_whole_units(int32_t& amount);

// Fills the message's "<unit>" tag with the unit's name: in the party colour
// when the side byte is set, the enemy colour when the enemy byte is set,
// else wrapped in "[]" alone.
btText::message_t& tagged_unit_name(btText::message_t& message, const unit_t& unit);

}  // namespace dunvel::battle::unit
