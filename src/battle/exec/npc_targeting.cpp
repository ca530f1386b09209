// The direction search and target ranking of an NPC skill (npc_skill.h).
#include "battle/exec/npc_skill.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/exec/command_rules.h"
#include "battle/exec/exec_callbacks.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/reach_table.h"
#include "battle/rules/reach_tests.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "battle/rules/target_collector.h"
#include "battle/orders/act_values.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/bt_param.h"
#include "data/random_helpers.h"
#include "klib/kdl_node.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace dunvel::battle::logic {

using unit_ptr = std::shared_ptr<unit::unit_t>;
using unit_list_t = std::vector<unit_ptr>;

bool untargetable(const unit::unit_t& unit) {
    if (rec_u8(unit.info(), 70) & 0x02) return true;
    return unit.enemy_byte() != 0 && unit.kind_has_id(0x24000019);
}

// The unit's own id is looked up first, and the side key is used only when that id is absent. An
// own map that lacks the skill therefore does not fall back to the side map; the next passive row
// is tried instead.
int32_t passive51_substitute(const unit::unit_t& unit, int32_t skill_id) {
    if (skill_id == 0) return 0;
    int32_t result = skill_id;
    const std::string own = std::to_string(unit.info_id());
    const std::string side = unit.side_byte() != 0 ? "-1" : "-2";
    const std::string skill = std::to_string(skill_id);
    unit.visit_passives(info::passive{51}, [&](const info::passiveinf_t& row) {
        const kdl::node_t& record = btParam::find(row.source_id());
        const kdl::node_t* value = kdl::map_find(record, string_t(own.c_str()));
        if (!value) value = kdl::map_find(record, string_t(side.c_str()));
        if (!value || !value->is_map()) return false;
        const kdl::node_t* mapped = kdl::map_find(*value, string_t(skill.c_str()));
        if (!mapped) return false;
        // A mapped value that is not an integer yields 0, which the caller reads as no skill.
        result = mapped->int_or(0);
        return true;
    });
    return result;
}

namespace {

constexpr info::passive kSpareList{116};    // units these records match are spared
constexpr info::passive kOnlyHitList{130};  // only units these records match are hit

bool bit(const info::skillinf_t& r, size_t offset, uint8_t mask) { return (rec_u8(r, offset) & mask) != 0; }

// The same test as in npc_skill.cpp. The two copies must agree, or the choice and the aiming would
// treat a skill differently.
bool reserved(const info::skillinf_t& r) { return bit(r, 0x54, 0x80) || bit(r, 0x50, 0x40); }

// The rectangle's upper edge is exclusive, so the centre of a single cell from 2 to 3 is 2.5.
horizontal_t<float> rect_centre(const unit::rect_t& r) {
    return {(static_cast<float>(r.x0) + static_cast<float>(r.x1)) * 0.5f,
            (static_cast<float>(r.z0) + static_cast<float>(r.z1)) * 0.5f};
}

// Half-open test: a rectangle from 4 to 6 holds cells 4 and 5. The y of a cell is compared with
// the rectangle's z.
bool inside(const unit::rect_t& r, const cell_t& c) { return r.x0 <= c.x && c.x < r.x1 && r.z0 <= c.y && c.y < r.z1; }

// One search for one skill. run() collects a placement per direction, thins the placements by
// fitness and target preference, and takes the first that remains. Placements, targets and fitness
// memos pile up in the members, so an object serves a single run.
class aim_search_t {
public:
    explicit aim_search_t(const skill_aim_request_t& rq)
        : rq_(rq), a_(*rq.unit), rec_(rq.record), skill_id_(rq.record ? rq.record.id() : 0) {
        records_ = find_skill_records(skill_id_);
        for (const info::skillinf_t& r : records_)
            if (is_fitness_record(r)) fitness_records_.push_back(r);
        const unit::range_limit_t limit = a_.range_limit();
        view_ = {limit.limit, limit.unlimited};
        blind_ = limit.unlimited;
        confused_ = rq.confused;
        valet_ = (a_.side_byte() & 0x02) != 0;
        party_ = a_.side_byte() != 0;
        enemy_ = a_.enemy_byte() != 0;
        if (system_t* system = a_.system()) {
            system_ = system;
            if (floor_map_of(*system) && floor_map_of(*system)->map) {
                const unit::rect_t& r = a_.cell_area();
                room_ = stratum::cell_room_index(floor_map_of(*system)->map.get(), {r.x0, r.z0}).room;
            }
            player_ = party_of(*system).current_player_unit();
        }
        // Targets are shared pointers but the request holds a raw one, so the owning pointer is
        // looked up among the system's units. If it isn't there, the search goes on without a
        // player.
        if (!player_ && rq.player && rq.player->system())
            for (const auto& [id, u] : units_of(*rq.player->system()))
                if (u.get() == rq.player) player_ = u;
        // Confused and blind units ignore passive 121, so named121() is not asked for them.
        p121_ = !confused_ && !blind_ && a_.has_passive(info::passive{121});
        p116_ = a_.visit_passives(kSpareList, passive_n1_is{skill_id_});
        p130_ = a_.visit_passives(kOnlyHitList, passive_n1_is{skill_id_});
        const rangeinf_t* shape = rangeinf_t::find({rec_i32(rec_, 0x0c), {}, false}, a_.size());
        shape_flag_ = shape && (shape->flags & 0x100);
    }

    skill_aim_t run();

private:
    // ---- Validity ----
    bool named121(const unit::unit_t& u) const {
        // The answer comes back through this variable, not through the return value of the visit.
        bool named = false;
        a_.visit_passives(info::passive{121}, passive_value_equals{skill_id_, u.info_id(), named});
        return named;
    }
    // Whether this skill may be aimed at the unit at all. Confusion lifts the untargetable and
    // player rules, but not the ban on valets or passive 121.
    bool valid(const unit::unit_t& u) const {
        if (bit(rec_, 0x50, 0x01) && (u.side_byte() & 0x02)) return false;
        if (!confused_) {
            if (!valet_) {
                if (untargetable(u)) return false;
            } else {
                if (bit(rec_, 0x51, 0x40) && u.is_player()) return false;
                // For a valet, untargetable units are ruled out only under an unrestricted warp.
                if (rq_.warp && rq_.warp->unrestricted && untargetable(u)) return false;
            }
        }
        if (p121_ && named121(u)) return false;
        return true;
    }
    // Adds the line of view to valid(); a unit with unlimited range needs none.
    bool valid_seen(const unit::unit_t& u) const { return valid(u) && (blind_ || in_view(a_, u, room_, view_)); }

    // ---- Reach thinning ----
    static void drop_unit(targets_t& reach, const unit::unit_t* u) {
        const unit::rect_t area = u->cell_area();
        for (reach_t& entry : reach.reaches) {
            std::erase_if(entry.units, [&](const unit_ptr& p) { return p.get() == u; });
            std::erase_if(entry.cells, [&](const cell_t& c) { return inside(area, c); });
        }
    }
    template <class Pred> static void drop_units_if(targets_t& reach, Pred pred) {
        // Collected first and dropped afterwards, because drop_unit() edits the very vectors this
        // loop walks.
        std::vector<const unit::unit_t*> gone;
        for (const reach_t& entry : reach.reaches)
            for (const unit_ptr& u : entry.units)
                if (u && pred(*u) && std::find(gone.begin(), gone.end(), u.get()) == gone.end()) gone.push_back(u.get());
        for (const unit::unit_t* u : gone) drop_unit(reach, u);
    }
    // Whether one of A's records of the list naming this skill matches u by u's kind ids.
    bool listed(info::passive list, const unit::unit_t& u) const {
        return a_.visit_passives(list, passive_id_in_list{u, skill_id_});
    }
    bool resisted(const unit::unit_t& u);
    void search_direction(int32_t d);

    // ---- Ranking ----
    bool fitness_accepts(const unit_ptr& u) {
        // Accepts everybody unless the fitness pass in run() has switched the flag on, so nothing
        // should ask before that pass.
        return !fitness_flag_ || npc_fitness_unit(a_, u, fitness_records_, memos_, true);
    }
    unit_ptr pick(const unit_list_t& list, int32_t d);
    bool prefer(int32_t which);
    void cascade();
    void tie_break();
    void final_target();

    const skill_aim_request_t& rq_;
    unit::unit_t& a_;
    info::skillinf_t rec_;
    int32_t skill_id_;
    std::vector<info::skillinf_t> records_, fitness_records_;
    std::vector<fitness_memo_t> memos_;
    view_range_t view_;
    bool blind_ = false, confused_ = false, valet_ = false, party_ = false, enemy_ = false;
    bool p121_ = false, shape_flag_ = false, fitness_flag_ = false;
    int32_t room_ = -1;
    system_t* system_ = nullptr;
    unit_ptr player_;
    bool p116_ = false, p130_ = false;  // A holds a spare or only-hit record naming this skill
    std::map<std::pair<int32_t, int32_t>, bool> resist_cache_;
    std::vector<placement_t> placements_;
    std::map<int32_t, std::weak_ptr<unit::unit_t>> targets_;
};

// Whether the target resists every condition this skill would inflict. One condition missing from
// both sets is enough to keep it as a target.
bool aim_search_t::resisted(const unit::unit_t& u) {
    const auto* npc = dynamic_cast<const unit::npc_unit_t*>(&a_);
    if (!npc) return false;
    const unit::complete_resist_sets_t* sets = npc->complete_resist_sets(u.info_id());
    if (!sets) return false;
    // Valets are tested first, because their side byte is non-zero too and would otherwise fall
    // into class 1.
    const int32_t cls = (u.side_byte() & 0x02) ? 2 : (u.side_byte() != 0 ? 1 : 0);
    const auto key = std::make_pair(u.info_id(), cls);
    // Units with the same info id and class share one answer. That holds because the skill and its
    // conditions are fixed for the life of the search.
    if (const auto it = resist_cache_.find(key); it != resist_cache_.end()) return it->second;
    std::vector<int32_t> conditions;
    // Conditions are gathered only when the first record is of kind 4, and just from the records
    // that carry the flag.
    if (!records_.empty() && records_.front().action_kind() == 4)
        for (const info::skillinf_t& r : records_)
            if (bit(r, 0x55, 0x10)) conditions.push_back(rec_i32(r, 0x20));
    auto listed = [&](int32_t condition) {
        for (const auto* set : {&sets->kind3[static_cast<size_t>(cls)], &sets->kind5[static_cast<size_t>(cls)]})
            for (const info::passiveinf_t& row : *set)
                if (row.target_id() == condition) return true;
        return false;
    };
    const bool all = std::all_of(conditions.begin(), conditions.end(), listed);
    resist_cache_.emplace(key, all);
    return all;
}

// Collects what the skill would reach in one direction, strips it by the skill's and the unit's
// rules, and adds at most one placement. A direction that ends with no targets is kept only for a
// forced skill.
void aim_search_t::search_direction(int32_t d) {
    const int32_t seed = rec_i32(rec_, 0x10);
    rng_holder_t rng;
    rng.key = seed == 0 ? 0x220000f0u : canonical_skill_id(static_cast<uint32_t>(seed));
    // Each direction starts from the same fixed state, so collecting does not draw on the
    // controller's streams.
    rng.state = kFixedCollectorState;
    const bool forced = bit(rec_, 0x57, 0x40);
    targets_t reach = collect_skill_targets(rec_, rng, a_, d, forced, confused_);

    if (valet_ && bit(rec_, 0x51, 0x40) && player_) drop_unit(reach, player_.get());
    if (p121_) drop_units_if(reach, [&](const unit::unit_t& u) { return named121(u); });
    // The unit leaves its own reach only when somebody else is in it; a skill that would reach
    // nobody else keeps it.
    if (bit(rec_, 0x51, 0x80)) {
        bool other = false;
        for (const reach_t& e : reach.reaches)
            for (const unit_ptr& u : e.units) other = other || (u && u.get() != &a_);
        if (other) drop_unit(reach, &a_);
    } else if (bit(rec_, 0x52, 0x10)) {
        // NaN stands for "no row names this skill". Of several rows the smallest value counts, so
        // 0.6 and 0.3 give 0.3.
        float chance = std::numeric_limits<float>::quiet_NaN();
        a_.visit_passives(info::passive{99}, [&](const info::passiveinf_t& row) {
            if (rec_i32(row, 0x10) == skill_id_) {
                const float v = rec_f32(row, 0x20);
                if (std::isnan(chance) || v < chance) chance = v;
            }
            return false;
        });
        // The roll is made anew for every direction searched. When it succeeds and the unit is in
        // reach, the skill is narrowed to the unit itself.
        if (!std::isnan(chance) && rq_.order_rng && data::roll_chance64(*rq_.order_rng, chance)) {
            bool holds = false;
            for (const reach_t& e : reach.reaches)
                for (const unit_ptr& u : e.units) holds = holds || u.get() == &a_;
            if (holds) {
                const unit::rect_t area = a_.cell_area();
                for (reach_t& e : reach.reaches) {
                    std::erase_if(e.units, [&](const unit_ptr& u) { return u.get() != &a_; });
                    std::erase_if(e.cells, [&](const cell_t& c) { return !inside(area, c); });
                }
            }
        }
    }
    if (bit(rec_, 0x57, 0x04))
        for (reach_t& e : reach.reaches) {
            // One unit outside any hug keeps the whole reach. Otherwise the reach is emptied but
            // stays in the list, so a forced skill can still be placed.
            const bool free = std::any_of(e.units.begin(), e.units.end(), [](const unit_ptr& u) {
                return u && !u->own_hug() && !unit::hug_partner_unit(*u);
            });
            if (!free) {
                e.units.clear();
                e.cells.clear();
            }
        }
    // Units with this info bit skip all the thinning below, including the validity and view tests.
    if (!(rec_u8(a_.info(), 0x45) & 0x40)) {
        const bool fixed = rq_.fixed_aim;
        // The flag alone is not enough: one of the skill's records must match as well before units
        // at full hit points are dropped.
        bool heal = bit(rec_, 0x54, 0x10) && rec_i32(rec_, 0x0c) != 0x220000f1 && !fixed && !confused_;
        if (heal)
            heal = std::any_of(records_.begin(), records_.end(), [](const info::skillinf_t& r) {
                return r.action_kind() == 3 && rec_i32(r, 0x24) == 23 && bit(r, 0x55, 0x10);
            });
        if (heal) drop_units_if(reach, [](const unit::unit_t& u) { return u.hp() >= u.max_hp(); });
        // The dynamic_cast has to come first in this chain, since the static_cast after it is
        // valid only for an NPC unit.
        const bool resist = bit(rec_, 0x54, 0x20) && !bit(rec_, 0x54, 0x80) && !fixed && !confused_ &&
                            dynamic_cast<const unit::npc_unit_t*>(&a_) &&
                            static_cast<const unit::npc_unit_t&>(a_).complete_resist_passives();
        if (resist) drop_units_if(reach, [&](const unit::unit_t& u) { return resisted(u); });
        // The two lists work in opposite ways: a match on the first removes the unit, and a
        // missing match on the second does. With both present, a unit has to survive both.
        if (p116_) drop_units_if(reach, [&](const unit::unit_t& u) { return listed(kSpareList, u); });
        if (p130_) drop_units_if(reach, [&](const unit::unit_t& u) { return !listed(kOnlyHitList, u); });
        // A group stays whole when at least one member is valid and seen, so the others may still
        // appear as targets. A reach without units is kept.
        std::erase_if(reach.reaches, [&](const reach_t& e) {
            if (e.units.empty()) return false;
            if (e.units.size() == 1) return !(e.units.front() && valid_seen(*e.units.front()));
            return std::none_of(e.units.begin(), e.units.end(),
                                [&](const unit_ptr& u) { return u && valid_seen(*u); });
        });
    }
    if (reach.reaches.empty()) return;
    if (reach.reaches.size() == 1) {
        const reach_t& e = reach.reaches.front();
        if (!e.units.empty() || forced) placements_.push_back({d, 0, e.units});
        return;
    }
    unit_list_t all;
    for (const reach_t& e : reach.reaches)
        for (const unit_ptr& u : e.units)
            if (u) all.push_back(u);
    // unique() removes neighbours only, so sorting by id has to come first. Reaches with units 4,
    // 9 and 9, 2 merge into 2, 4, 9.
    std::sort(all.begin(), all.end(), [](const unit_ptr& x, const unit_ptr& y) { return x->id() < y->id(); });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (!all.empty() || forced) placements_.push_back({d, 0, std::move(all)});
}

// Chooses one target from a list: units of another family first, then the preference query for
// those that use it, and finally a random draw.
unit_ptr aim_search_t::pick(const unit_list_t& list, int32_t d) {
    if (list.empty()) return nullptr;
    if (list.size() == 1) return list.front();
    unit_list_t pool = list;
    bool preference = false;
    if (!confused_ && !blind_) {
        auto family = [](const unit::unit_t& u) {
            uint32_t id = static_cast<uint32_t>(u.info_id());
            // Ids above 299 are shifted down by 200 before the division by ten: 305 becomes 105
            // and lands in family 10, together with 104.
            if (id > 299) id -= 200;
            return id / 10;
        };
        const uint32_t own = family(a_);
        unit_list_t others;
        bool same = false;
        for (const unit_ptr& u : list) {
            if (family(*u) == own)
                same = true;
            else
                others.push_back(u);
        }
        // Units of the own family give way only when others are present. A single other unit is
        // returned at once, without a draw on the target stream.
        if (same && !others.empty()) {
            if (others.size() == 1) return others.front();
            pool = std::move(others);
        }
        preference = true;
    }
    if (preference && (valet_ || shape_flag_)) {
        preference_query_t query;
        // The query hands over a plain unit while fitness_accepts() needs the shared pointer, so
        // the pool is searched for it. Units outside the pool are refused.
        query.unit_test = [&](const unit::unit_t& u) {
            for (const unit_ptr& p : pool)
                if (p.get() == &u) return fitness_accepts(p);
            return false;
        };
        query.point = rect_centre(a_.cell_area());
        query.direction = d;
        query.rect = a_.cell_area();
        const auto best = pick_preferred_unit(pool.begin(), pool.end(), query);
        // A best unit that is the acting unit itself does not count, and the random draw decides
        // instead.
        if (best != pool.end() && best->get() != &a_) return *best;
    }
    Xorshift::xorshift_t<64>& rng = a_.ai().target_rng;
    rng.next();
    // The remainder serves as the index: a draw of 17 over five units picks index 2.
    return pool[rng.low() % pool.size()];
}

// 0 hug, 1 player, 2 valets, 3 enemy side, 4 others, 5 reserve.
bool aim_search_t::prefer(int32_t which) {
    std::vector<placement_t> out;
    std::map<int32_t, std::weak_ptr<unit::unit_t>> chosen;
    unit_ptr hug_a, hug_b;
    if (which == 0) {
        if (a_.own_hug()) hug_a = unit::hug_first_unit(*a_.own_hug());
        hug_b = unit::hug_partner_unit(a_);
    }
    // Without a living party member this criterion fails before any placement is looked at.
    if (which == 2) {
        bool live = false;
        if (system_)
            for (const auto& [id, weak] : party_of(*system_).members)
                if (const unit_ptr m = weak.lock(); m && m->hp() >= 1.0) live = true;
        if (!live) return false;
    }
    for (const placement_t& p : placements_) {
        unit_list_t accepted;
        for (const unit_ptr& u : p.targets) {
            if (!u) continue;
            bool ok = false;
            switch (which) {
            case 0: ok = (hug_a && u == hug_a) || (hug_b && u == hug_b); break;
            case 1: ok = player_ && u == player_; break;
            case 2: ok = (u->side_byte() & 0x02) != 0; break;
            case 3: ok = u->enemy_byte() != 0 && !untargetable(*u); break;
            case 4: ok = u.get() != &a_; break;
            default: ok = (u->enemy_byte() & 0x02) != 0; break;
            }
            if (ok && fitness_accepts(u)) accepted.push_back(u);
        }
        if (accepted.empty()) continue;
        // Valets stay only when they are as far away as the first accepted one: distances 2, 5, 2
        // leave the first and the third.
        if (which == 2) {
            const int32_t first = logic::area_distance(a_.cell_area(), accepted.front()->cell_area());
            unit_list_t kept{accepted.front()};
            for (size_t i = 1; i < accepted.size(); ++i)
                if (logic::area_distance(a_.cell_area(), accepted[i]->cell_area()) == first) kept.push_back(accepted[i]);
            accepted = std::move(kept);
        }
        // The list cannot be empty here, so its front serves as the target below.
        if (which == 5) accepted.resize(1);
        unit_ptr target;
        switch (which) {
        case 0: {
            // The first hug unit wins. If it was not accepted, the acceptance must have come from
            // the partner, so hug_b is valid.
            const bool has_a = hug_a && std::find(accepted.begin(), accepted.end(), hug_a) != accepted.end();
            target = has_a ? hug_a : hug_b;
            break;
        }
        case 1: target = player_; break;
        case 5: target = accepted.front(); break;
        default: target = pick(accepted, p.direction); break;
        }
        chosen[p.direction] = target;
        out.push_back({p.direction, p.count, std::move(accepted)});
    }
    if (out.empty()) return false;
    placements_ = std::move(out);
    for (auto& [d, t] : chosen) targets_[d] = t;
    return true;
}

// Tries the target criteria in order of preference and stops at the first that accepts somebody.
// Clearing the placements is how it reports that the skill has no worthwhile target.
void aim_search_t::cascade() {
    const bool offensive = bit(rec_, 0x54, 0x20);
    const bool no_valets = bit(rec_, 0x50, 0x01);
    if (valet_) {
        if (offensive) {
            const bool kind3 = system_ && floor_record_of(*system_) && floor_record_of(*system_)->floor_type == 3;
            if (kind3 && prefer(5)) return;
            if (prefer(3)) return;
            // Under an active warp a reserved skill keeps its placements although no criterion
            // matched; its target is left to final_target().
            if (rq_.warp && rq_.warp->active && reserved(rec_) && !placements_.empty()) return;
            if (bit(rec_, 0x54, 0x10)) {
                if (prefer(1)) return;
                if (!no_valets && prefer(2)) return;
            }
            placements_.clear();
        } else {
            if (prefer(0)) return;
            if (!bit(rec_, 0x51, 0x40) && prefer(1)) return;
            if (!no_valets && prefer(2)) return;
            // The result is ignored: when this last criterion fails too, the placements stand as
            // they were found.
            prefer(3);
        }
        return;
    }
    if (offensive) {
        // The short circuit gives the order: hug, player, valets unless the skill bars them, then
        // the enemy side.
        if (prefer(0) || prefer(1) || (!no_valets && prefer(2)) || prefer(3)) return;
        const bool keep = (rec_u8(a_.info(), 0x45) & 0x40) || ((a_.enemy_byte() & 0x02) && bit(rec_, 0x4e, 0x01));
        if (!keep) placements_.clear();
        return;
    }
    // When the unit itself is all that was reached, this fails and leaves its placement intact, so
    // a skill on oneself still goes out.
    prefer(4);
}

void aim_search_t::tie_break() {
    if (placements_.size() < 2) return;
    const int32_t seed = rec_i32(rec_, 0x10);
    // For these seeds the number of targets does not matter; placements with targets just push out
    // the empty ones, and the search order decides among the rest.
    if (seed == 0 || seed == 0x220000f1 || seed == 0x220000f2) {
        const bool any = std::any_of(placements_.begin(), placements_.end(),
                                     [](const placement_t& p) { return !p.targets.empty(); });
        if (any) std::erase_if(placements_, [](const placement_t& p) { return p.targets.empty(); });
        return;
    }
    // Otherwise the most targets win. The sort is stable, so counts of 2, 3, 3 leave the last two
    // directions in their search order and the first of them is used.
    std::stable_sort(placements_.begin(), placements_.end(), [](const placement_t& x, const placement_t& y) {
        return x.targets.size() > y.targets.size();
    });
    const size_t most = placements_.front().targets.size();
    std::erase_if(placements_, [&](const placement_t& p) { return p.targets.size() != most; });
}

// Makes sure the winning direction has a target that is still among its units. It reads the front
// placement, so run() calls it only after checking that there is one.
void aim_search_t::final_target() {
    placement_t& first = placements_.front();
    const int32_t d = first.direction;
    if (confused_ || bit(rec_, 0x50, 0x01) || first.targets.size() <= 1) return;
    if (enemy_ && player_ && std::find(first.targets.begin(), first.targets.end(), player_) != first.targets.end()) {
        // An enemy that reaches the player keeps the choice already made. With the shape flag that
        // choice is discarded and pick() decides over all units reached.
        if (!shape_flag_) return;
        targets_.erase(d);
    }
    const unit_ptr current = targets_.contains(d) ? targets_[d].lock() : nullptr;
    // The earlier target may have expired or may not be in this placement's list, and in both
    // cases a new one is picked.
    if (!current || std::find(first.targets.begin(), first.targets.end(), current) == first.targets.end())
        targets_[d] = pick(first.targets, d);
}

skill_aim_t aim_search_t::run() {
    skill_aim_t out;
    unit_ptr hug;
    // A reserved skill goes straight at the unit's hug when that unit belongs to the opposing
    // side, and the direction search is skipped.
    if (!confused_ && reserved(rec_) && a_.own_hug()) {
        const unit_ptr h = unit::hug_first_unit(*a_.own_hug());
        const bool other_side = h && ((party_ && h->enemy_byte() != 0) || (enemy_ && h->side_byte() != 0));
        if (h && valid(*h) && other_side) hug = h;
    }
    if (rq_.fixed_aim) {
        // A unit aiming blind or in a held direction never searches.
        if (!hug) out.direction = rq_.direction != -1 ? rq_.direction : a_.dir();
        return out;
    }
    if (hug) {
        const unit::rect_t from = unit_rect_or_partner(a_), to = unit_rect_or_partner(*hug);
        // Two equal areas give no direction to compute, so the current facing is used, as it is
        // when the helper finds none.
        int32_t d = from == to ? -1 : direction_to_actor(a_, *hug);
        if (d == -1) d = a_.dir();
        placements_.push_back({d, 0, {hug}});
        out.preset = hug;
    } else {
        for (const int32_t d : rq_.directions) search_direction(d);
    }
    // This applies to the hug placement too, which is lost when it points away from the warp's
    // direction.
    if (rq_.warp && rq_.warp->active)
        std::erase_if(placements_, [&](const placement_t& p) { return p.direction != rq_.warp->second.direction; });
    // Skills with this flag favour the current facing but fall back to other directions when
    // nothing was found there. With the forced flag there is no fallback, and the placements may
    // all vanish.
    if (bit(rec_, 0x4e, 0x02)) {
        const int32_t facing = a_.dir();
        const bool any = std::any_of(placements_.begin(), placements_.end(),
                                     [&](const placement_t& p) { return p.direction == facing; });
        if (bit(rec_, 0x57, 0x40) || any)
            std::erase_if(placements_, [&](const placement_t& p) { return p.direction != facing; });
    }
    // Has to run before cascade(), whose criteria read the flag and the memos set here.
    fitness_flag_ = npc_fitness_placements(a_, placements_, fitness_records_, memos_);
    if (fitness_flag_ && !bit(rec_, 0x57, 0x40))
        std::erase_if(placements_, [](const placement_t& p) { return p.count < 1; });
    // The cascade comes before the tie-break so that placements are compared by the targets that
    // were accepted, not by everything they reach.
    cascade();
    tie_break();
    if (placements_.empty()) return out;
    final_target();
    out.direction = placements_.front().direction;
    out.targets = targets_;
    out.placements = placements_;
    return out;
}

}  // namespace

skill_aim_t aim_npc_skill(const skill_aim_request_t& request) {
    // A missing unit or an empty record gives the default answer with direction -1, which callers
    // treat as nowhere to aim.
    if (!request.unit || !request.record) return {};
    aim_search_t search(request);
    return search.run();
}

}  // namespace dunvel::battle::logic
