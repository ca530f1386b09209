/*
 * Replaces a unit on the floor with one or more enemies, by one of three routes that spawn_summons
 * picks from. Each route parks the source on other cells, searches for free cells from its old
 * area, spawns there, and copies the source's conditions to what came. The helpers share one
 * spawn_call_t, whose count decides the ending. If nothing could be placed, the source stays and
 * the call ends without a trace; otherwise the subject is marked removed and the erase, log and
 * effect orders follow. Orders are shown in the sequence they are pushed, so the order of the
 * pushes matters.
 */
#include "battle/rules/summon_rules.h"

#include "battle/events/event_makers.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_spawn.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_object.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/clearance_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace dunvel::battle::logic {

namespace {

using point_t = horizontal_t<int32_t>;

// Puts the source back on its old area when the call ends, however it ends.
class lift_t {
public:
    // The old area is read in the initializer list, before the body moves the source; reading it
    // later would save the parking place instead.
    lift_t(unit::unit_t& source, int32_t size) : source_(source), area_(source.cell_area()) {
        source_.restore_area(unit::rect_t{0, 0, size, size});
    }
    // Runs on early exits and exceptions too, so no path leaves the source parked in the corner.
    ~lift_t() { source_.restore_area(area_); }
    // A copy would put the source back a second time, perhaps after later code had moved it.
    lift_t(const lift_t&) = delete;
    lift_t& operator=(const lift_t&) = delete;
    [[nodiscard]] const unit::rect_t& old_area() const { return area_; }

private:
    unit::unit_t& source_;
    unit::rect_t area_;
};

// One call of a spawner: the source, its size, the anchor and direction of
// the search, the counter, and the enemies made so far.
struct spawn_call_t {
    act::action_t& act;
    act::subject_t& subject;
    unit::unit_t& source;
    system_t& system;
    int32_t size;
    // Opposite of the source's facing among the eight directions, given to the free-cell search:
    // facing 6 gives (6 + 4) % 8 = 2.
    int32_t behind;
    // Shared rather than plain because the spawner receives it and orders pushed later hold on to
    // it, so it can outlive this call. It is separate from spawned, which spawn_at counts itself.
    std::shared_ptr<int32_t> counter = std::make_shared<int32_t>(0);
    int32_t spawned = 0;
    int32_t largest = 0;  // the largest size among the records that spawned
};

placement_request_t placement_of(const info::unitinf_t& record, system_t& system) {
    return placement_request_t{false, record.type(), unit::info_size(record), record.id(), &system};
}

// None when the search finds no cell. It changes nothing, so group_anchor can probe with it before
// spawn_at repeats the same search for real.
std::optional<point_t> free_cell_from(point_t anchor, const spawn_call_t& call, const info::unitinf_t& record) {
    const std::optional<cell_t> cell =
        find_free_cell_near(cell_t{anchor.x, anchor.y}, call.behind, placement_of(record, call.system), 0, std::nullopt);
    if (!cell) return std::nullopt;
    return point_t{cell->x, cell->y};
}

struct spawned_t {
    std::shared_ptr<unit::enemy_unit_t> enemy;
    order_chain_t chain;
};

// An empty result means that there was no free cell or that the unit made is not an enemy; callers
// skip that record. The new enemy takes the source's direction, level and two of its flag bits.
spawned_t spawn_at(spawn_call_t& call, const info::unitinf_t& record, point_t anchor) {
    const std::optional<point_t> cell = free_cell_from(anchor, call, record);
    if (!cell) return {};
    const uint8_t bits = call.source.enemy_byte();
    const spawn_t made =
        spawner_of(call.system).add_enemy(record, *cell, call.source.dir(), 0, call.source.level(), (bits & 0x02) != 0,
                                      (bits & 0x04) != 0, false, call.counter, true, 0);
    auto enemy = std::dynamic_pointer_cast<unit::enemy_unit_t>(made.unit);
    if (!enemy) return {};
    // Counted only after both checks, so spawned and largest describe enemies that really came and
    // not records that were asked for.
    ++call.spawned;
    call.largest = std::max(call.largest, unit::info_size(record));
    return {std::move(enemy), made.chain};
}

// Overwrites the whole table instead of merging. Nothing is copied if either side has no table, or
// if both share one.
void copy_conditions(const unit::unit_t& from, unit::unit_t& to) {
    const data::condition_table_t* source = from.condition_passives();
    if (!source || source == to.condition_passives()) return;
    if (data::condition_table_t* target = to.condition_passives_mut()) *target = *source;
}

// h = 1 for a fixed-HP enemy, else its maximum; the clamp is asked when h <= v.
void set_spawned_hp(unit::enemy_unit_t& enemy, double value) {
    // The qualified call runs unit_t's own max_hp and bypasses an override in the enemy class.
    // With a maximum of 50, a value of 80 asks for the clamp and 30 does not.
    const double h = unit::has_fixed_hp_flag(enemy.info()) ? 1.0 : enemy.unit_t::max_hp();
    (void)enemy.set_hp(value, h <= value);
}

// Reads the HP back from the enemy, so it must come after set_spawned_hp or the display shows the
// value from before.
void show_hp(act::action_t& act, const unit::enemy_unit_t& enemy) {
    (void)act.push_show_hp(enemy.type(), enemy.id(), enemy.effective_hp(), enemy.max_hp(), enemy.in_pinch() ? 1 : 0,
                           1);
}

// Steps 3 to 6 of one spawned enemy (the HP and its display are the caller's).
void record_spawn(spawn_call_t& call, unit::enemy_unit_t& enemy) {
    // The new enemy becomes a subject of the running action, at the same hit level as the unit it
    // replaces.
    act::subject_t& subject = emplace_subject(call.act.subjects, enemy);
    subject.level = call.subject.level;
}

void after_display(spawn_call_t& call, unit::enemy_unit_t& enemy) {
    const std::vector<int32_t> kinds = condition_ids_of(enemy);
    // An enemy without conditions gets no condition order, but it still joins the added units
    // below.
    if (!kinds.empty()) {
        auto so = std::make_unique<act::actor_condition_so>();
        so->unit_id = enemy.id();
        so->granted = enemy.sorted_ids();
        so->kinds = kinds;
        (void)call.act.push_suborder(std::move(so));
    }
    // Stored as a weak pointer: the list does not keep the enemy alive, and a reader must lock
    // each entry and expect null.
    added_units().push_back(std::static_pointer_cast<unit::unit_t>(enemy.shared_from_this()));
}

string_t named_line(int32_t id, const unit::unit_t& named) {
    btText::message_t m;
    btText::begin_message(m, id, 0);
    unit::tagged_unit_name(m, named);
    return btText::narrow_text(m);
}

void push_erase_source(spawn_call_t& call, int32_t volume) {
    // The aliasing constructor makes a pointer that is null when read but shares ownership of the
    // counter, so the order keeps the counter alive.
    act::erase_actors_t* erase = call.act.push_erase_actors_b(call.source.id(),
                                                              std::shared_ptr<unit::unit_t>(call.counter, nullptr), 1);
    if (erase) erase->volume = volume;
}

void push_sound(act::action_t& act, string_t name, float volume) {
    auto so = std::make_unique<act::sound_so>();
    so->name = std::move(name);
    so->volume = volume;
    so->flag = true;
    (void)act.push_suborder(std::move(so));
}

// The anchor of a group: the footprint position of the first record whose
// free cell lies nearest the source's old area (Chebyshev), then the acting
// unit's area (Chebyshev, then Manhattan); the first found among equals.
point_t group_anchor(const spawn_call_t& call, const info::unitinf_t& first, const unit::rect_t& old_area,
                     const unit::rect_t& actor_area) {
    const point_t corner{old_area.x0, old_area.z0};
    const int32_t n = unit::info_size(first);
    // A first unit as large as the source or larger has no choice of position inside the old area,
    // so the corner is used without a search.
    if (n >= call.size) return corner;
    std::optional<point_t> best;
    int32_t best_d[3] = {0, 0, 0};
    // Tries each position where the footprint fits inside the old area: a source of size 3 and a
    // unit of size 2 give offsets 0 and 1 on both axes, four positions.
    for (int32_t y = old_area.z0; y <= old_area.z0 + (call.size - n); ++y)
        for (int32_t x = old_area.x0; x <= old_area.x0 + (call.size - n); ++x) {
            const std::optional<point_t> cell = free_cell_from(point_t{x, y}, call, first);
            if (!cell) continue;
            const unit::rect_t a{cell->x, cell->y, cell->x + n, cell->y + n};
            const int32_t d[3] = {logic::area_distance(a, old_area), logic::area_distance(a, actor_area),
                                  logic::area_distance_b(a, actor_area)};
            // Compares strictly, so an equal later position never replaces an earlier one.
            // Distances {0, 2, 3} beat {0, 2, 4}, and both beat {1, 0, 0}.
            if (!best || std::lexicographical_compare(d, d + 3, best_d, best_d + 3)) {
                // Keeps the position searched from, not the cell found, because the caller
                // searches again from this anchor.
                best = point_t{x, y};
                std::copy(d, d + 3, best_d);
            }
        }
    return best.value_or(corner);
}

}  // namespace

std::vector<std::weak_ptr<unit::unit_t>>& added_units() {
    // One list for the whole process, created on first use. Code here only appends to it.
    static std::vector<std::weak_ptr<unit::unit_t>> units;
    return units;
}

// Two strengths only: sizes up to 2 give 0.5, size 3 and above give 1.0.
double summon_shake(int32_t size) { return std::clamp(size - 2, 0, 1) * 0.5 + 0.5; }

// Size 1 gives 0.75, size 2 gives 0.875, size 3 and above give 1.0.
float summon_sound_volume(int32_t size) {
    return static_cast<float>(std::clamp((size - 1) * 0.5, 0.0, 1.0) * 0.25 + 0.75);
}

// Half of a whole-number HP, rounded up and at least 1: 100 gives 50, 7 gives 4, and 0 is first
// raised to 1 and gives 1.
double list_spawn_hp(double source_hp) { return std::max(1.0, std::floor((std::max(1.0, source_hp) + 1.0) * 0.5)); }

// A maximum of 99999 or more is returned whole and the share is ignored. Otherwise 200 at a share
// of 0.25 gives 50, and 3 gives 0.75, raised to 1. Fractions are not rounded.
double group_spawn_hp(double max_hp, double share) {
    if (max_hp >= 99999.0) return max_hp;
    return std::max(1.0, max_hp * share);
}

// 0 stands for no sound, which summon_units_b tests before it builds a name.
int32_t summon_sound_number(const unit_order_t& request) {
    return request.passive ? request.passive.second_value() : 0;
}

// One for one: the new enemy takes over the source's current HP, at least 1. Needs new_form and
// raw on the target, else does nothing.
void summon_units(act::action_t& act, act::subject_t& subject, actor_state_t& target) {
    if (!target.new_form || !target.raw) return;
    unit::unit_t& source = *target.raw;
    system_t* system = source.system();
    if (!system) return;
    const int32_t size = source.cell_area().x1 - source.cell_area().x0;
    spawn_call_t call{act, subject, source, *system, size, (source.dir() + 4) % 8};
    const double hp = std::max(1.0, source.effective_hp());
    // Declared outside the lift's block because the log line names the enemy after the source is
    // back on its area.
    std::shared_ptr<unit::enemy_unit_t> enemy;
    {
        const lift_t lift(source, size);
        enemy = spawn_at(call, target.new_form, point_t{lift.old_area().x0, lift.old_area().z0}).enemy;
        if (enemy) {
            set_spawned_hp(*enemy, hp);
            copy_conditions(source, *enemy);
            record_spawn(call, *enemy);
            show_hp(act, *enemy);
            after_display(call, *enemy);
        }
    }
    if (!enemy) return;
    subject.removal = kRemovedAmount;
    push_erase_source(call, size);
    (void)act.push_show_log4_b(named_line(165, *enemy));
}

// One for many: each enemy that comes gets the same halved HP, not divided by their number, so a
// source at 100 HP yields 50 for each of them.
void summon_units_c(act::action_t& act, act::subject_t& subject, actor_state_t& target) {
    if (!target.help_order || !target.raw) return;
    unit::unit_t& source = *target.raw;
    system_t* system = source.system();
    if (!system) return;
    const int32_t size = source.cell_area().x1 - source.cell_area().x0;
    spawn_call_t call{act, subject, source, *system, size, (source.dir() + 4) % 8};
    const double hp = list_spawn_hp(source.effective_hp());
    // A copy, so the loop does not depend on the target's order staying unchanged while units are
    // spawned.
    const std::vector<info::unitinf_t> records = target.help_order->units;
    {
        const lift_t lift(source, size);
        const point_t anchor{lift.old_area().x0, lift.old_area().z0};
        for (const info::unitinf_t& record : records) {
            const std::shared_ptr<unit::enemy_unit_t> enemy = spawn_at(call, record, anchor).enemy;
            // A record that finds no place is skipped and the rest are still tried, so a partial
            // group counts as success.
            if (!enemy) continue;
            copy_conditions(source, *enemy);
            set_spawned_hp(*enemy, hp);
            record_spawn(call, *enemy);
            show_hp(act, *enemy);
            after_display(call, *enemy);
        }
    }
    if (call.spawned == 0) return;
    subject.removal = kRemovedAmount;
    push_erase_source(call, 0);
    (void)act.push_show_log4_b(named_line(158, source));
    // Judged by the largest unit that came, while summon_units_b uses the source's own size.
    if (call.largest > 1) {
        const double v = summon_shake(call.largest);
        (void)act.push_shake_so(v, v, 1, 0.0);
        push_sound(act, "sc165", 1.0f);
    }
}

// HP here comes from each new enemy's own maximum and the order's share; the source's HP is not
// read.
void summon_units_b(act::action_t& act, act::subject_t& subject, actor_state_t& target) {
    if (!target.split_order || !target.raw) return;
    unit::unit_t& source = *target.raw;
    system_t* system = source.system();
    if (!system) return;
    // Read before anything is spawned, and false when there is no screen. It later chooses between
    // a hide order and a fade-in.
    const bool fading = presentation_of(*system).screen && faces_of(presentation_of(*system).screen).floor->is_fading(source.id());
    const int32_t size = source.cell_area().x1 - source.cell_area().x0;
    spawn_call_t call{act, subject, source, *system, size, (source.dir() + 4) % 8};
    const unit_order_t& request = *target.split_order;
    const std::vector<info::unitinf_t> records = request.units;
    {
        const lift_t lift(source, size);
        // The anchor must be found while the source is lifted, as the spawns will be. It is fitted
        // to the first record, and the others search from it too.
        const point_t anchor = records.empty() ? point_t{lift.old_area().x0, lift.old_area().z0}
                                               : group_anchor(call, records.front(), lift.old_area(), act.user.area);
        for (const info::unitinf_t& record : records) {
            const spawned_t made = spawn_at(call, record, anchor);
            const std::shared_ptr<unit::enemy_unit_t>& enemy = made.enemy;
            if (!enemy) continue;
            copy_conditions(source, *enemy);
            if (request.share < 1.0) {
                // Writes the record directly instead of going through set_hp, so the gauge has to
                // be updated by hand, with the chain from this spawn. A share of 1 or more leaves
                // the HP the enemy came with.
                enemy->record_mut().hp = group_spawn_hp(enemy->max_hp(), request.share);
                update_enemy_gauge(enemy, made.chain);
            }
            record_spawn(call, *enemy);
            after_display(call, *enemy);
        }
    }
    if (call.spawned == 0) return;
    subject.removal = kRemovedAmount;
    if (fading) {
        std::vector<act::shown_unit_t> shown;
        shown.emplace_back(source.id(), std::shared_ptr<unit::unit_t>(call.counter, nullptr));
        (void)push_show_hide_so(act, std::move(shown), 1, 1, static_cast<uint32_t>(-2));
    } else {
        presentation_of(*system).fade_in_spawned_unit(source, call.counter);
    }
    push_erase_source(call, 0);
    (void)act.push_show_log4_b(named_line(108, source));
    if (size > 1) {
        const double v = summon_shake(size);
        (void)act.push_shake_so(v, v, 1, 0.0);
    }
    if (const int32_t k = summon_sound_number(request); k != 0) {
        char name[16];
        // Pads to three digits, so 7 becomes sc007. The longest int still fits in 16 bytes.
        std::snprintf(name, sizeof name, "sc%03d", k);
        push_sound(act, name, summon_sound_volume(size));
    }
}

// Each route reads a different order field of the target and returns quietly if it is unset, so
// the kind must match the field that was filled.
void spawn_summons(summon_kind_t kind, act::action_t& act, act::subject_t& subject, actor_state_t& target) {
    switch (kind) {
    case summon_kind_t::single: summon_units(act, subject, target); break;
    case summon_kind_t::list: summon_units_c(act, subject, target); break;
    case summon_kind_t::group: summon_units_b(act, subject, target); break;
    }
}

}  // namespace dunvel::battle::logic
