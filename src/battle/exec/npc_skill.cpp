/*
 * Picks one skill for a computer-controlled unit and carries it out, or reports 0 when nothing can
 * be used. choice_t::run() copies the unit's skills into a private candidate list, checks whether
 * anyone is near or visible enough to bother, orders the list, and then tries one candidate per
 * round until an execution succeeds. The order of the stages matters, because each works on the
 * list, flags and random copies the earlier ones left behind. A candidate that fails a roll, a
 * usability test, the aim search or the execution is removed, so the loop ends at the latest when
 * the list is empty.
 */
#include "battle/exec/npc_skill.h"

#include "battle/exec/exec_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/rule_utils.h"
#include "battle/step/move_step.h"
#include "battle/system/pending_trigger.h"
#include "battle/rules/reach_tests.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "data/random_helpers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kPlainAttack = 0x22000001;
constexpr int32_t kBasicAction = 0x22ffffff;

using entries_t = std::vector<unit::skill_entry_t>;

bool bit(const info::skillinf_t& r, size_t offset, uint8_t mask) { return (rec_u8(r, offset) & mask) != 0; }
// Either flag is enough. The directed filter in build_list() keeps just these records, while the
// preferred searches of run(), the passive-93 scaling and the anti-repeat memory leave them out.
bool reserved(const info::skillinf_t& r) { return bit(r, 0x54, 0x80) || bit(r, 0x50, 0x40); }
int32_t id_of(const unit::skill_entry_t& e) { return e.row ? e.row->skill_id : 0; }
info::skillinf_t record_of(const unit::skill_entry_t& e) { return info::find_skillinf(id_of(e)); }
// Data fields use both 0 and INT32_MIN for "no skill", so test an id here before adding a row for
// it.
bool names_skill(int32_t id) { return id != 0 && id != INT32_MIN; }

// A skill can own several records, and one record of the wanted kind is enough for a match.
bool has_kind(int32_t skill_id, int32_t kind) {
    for (const info::skillinf_t& r : find_skill_records(skill_id))
        if (r.action_kind() == kind) return true;
    return false;
}

// The skill that follows a use: the first kind-50 record names A and B; one
// of the two when both exist (a roll on the controller's action stream),
// else the one that exists; none when it names the skill itself.
int32_t follow_up_of(int32_t skill_id, ai_t& ai) {
    for (const info::skillinf_t& r : find_skill_records(skill_id)) {
        if (r.action_kind() != 50) continue;
        const int32_t a = rec_i32(r, 0x20), b = rec_i32(r, 0x24);
        // A alone is compared with the skill itself. A B that names it passes here and is caught
        // by the set of used skills in use().
        if (a == skill_id) return 0;
        const bool has_a = names_skill(a) && info::find_skillinf(a);
        const bool has_b = names_skill(b) && info::find_skillinf(b);
        // The roll happens only when both skills have a record, so a single possible follow-up
        // takes no draw from the action stream here.
        if (has_a && has_b) return data::roll_chance64(ai.action_rng, 0.5) ? b : a;
        if (has_a) return a;
        return has_b ? b : 0;
    }
    return 0;
}

// The action id of a record, the basic action resolved.
int32_t action_of(const unit::unit_t& unit, const info::skillinf_t& r) {
    const int32_t id = rec_i32(r, 0x0c);
    return id == kBasicAction ? unit.basic_action_record().action_id : id;
}

// The working state of one npc_use_skill() call. It holds references to the call, the unit and the
// warp state, so it must not outlive them.
struct choice_t {
    orders_t& orders;
    act_ptr& act_action;
    unit::unit_t& unit;
    const npc_skill_call_t& call;
    warpable_t& warp;
    ai_t& ai;
    system_t* system = nullptr;
    // The order copy drives the sequence of candidates and directions, the roll copy the chance
    // tests, so extra draws in one don't shift the other. Both are initialised from ai and must
    // stay declared after it.
    Xorshift::xorshift_t<64> order, roll;
    bool fixed = false, reserve = false, enemy = false, valet = false, p26 = false, p93 = false;
    uint8_t info45 = 0;
    // The list points into these rows. A deque keeps the addresses of its elements valid when rows
    // are appended; a vector would move them and leave the list dangling.
    std::deque<unit::skill_row_t> rows;  // the rows of this call
    entries_t list;
    // The distance within which somebody must stand for gates() to pass; 0x7fffffff switches that
    // test off.
    int32_t sight = 0;
    // The skill that passive 98 picked, 0 for none. It skips both gates and its own chance roll.
    int32_t forced_skill = 0;
    const unit::skill_row_t* call_row = nullptr;  // the kind-39 row
    info::skillinf_t calling_record;
    std::vector<int32_t> directions;
    unit::range_limit_t limit;
    view_range_t view;
    // Stays -1 when there is no floor map to look the unit's cell up in.
    int32_t room = -1;
    std::shared_ptr<warping_t> chain;  // the warp's solver, for the executor

    choice_t(orders_t& o, act_ptr& a, unit::unit_t& u, const npc_skill_call_t& c, warpable_t& w)
        : orders(o), act_action(a), unit(u), call(c), warp(w), ai(u.ai()), system(u.system()),
          order(ai.action_rng), roll(ai.skill_rng) {
        fixed = c.directed || c.direction != -1;
        reserve = (u.enemy_byte() & 0x02) != 0;
        enemy = u.enemy_byte() != 0;
        valet = (u.side_byte() & 0x02) != 0;
        info45 = rec_u8(u.info(), 0x45);
        limit = u.range_limit();
        view = {limit.limit, limit.unlimited};
        if (system && floor_map_of(*system) && floor_map_of(*system)->map) {
            const unit::rect_t& r = u.cell_area();
            room = stratum::cell_room_index(floor_map_of(*system)->map.get(), {r.x0, r.z0}).room;
        }
    }

    // The returned pointer stays good for the whole call, since no row is ever removed from the
    // deque.
    const unit::skill_row_t* add_row(int32_t id, int16_t lowest, int16_t highest, float rate) {
        rows.push_back({id, lowest, highest, rate});
        return &rows.back();
    }

    int32_t run();
    bool build_list();
    bool gates();
    void order_list();
    // P2: the chance roll of a candidate on the roll copy.
    bool chance(const info::skillinf_t& r, int32_t id, float rate);
    int32_t use(const unit::skill_entry_t& entry, const info::skillinf_t& r, const skill_aim_t& aim);
};

// Fills the list and applies the rules that need no target. Passive 123 has to come before
// passives 98 and 141, because those test the list with its replacements already in place.
bool choice_t::build_list() {
    // L3: the unit's list, copied with its rows into the call's storage.
    const unit::skill_list_t& own = unit.skill_list();
    std::vector<int32_t> ids;
    for (const unit::skill_entry_t& e : own.entries) {
        if (!e.row) continue;
        list.push_back({add_row(e.row->skill_id, e.row->lowest, e.row->highest, e.row->weight), 0, e.flag});
        ids.push_back(e.row->skill_id);
    }
    // Taken from the full list before any filter, so a skill that is dropped further down still
    // widens the sight radius.
    sight = skills_reach_radius(ids, unit);
    // L4, L5.
    warp.filter_skills(unit, list);
    // A unit bound to one direction keeps only reserved records. Rows that passive 123 adds
    // afterwards do not go through this filter.
    if (fixed)
        std::erase_if(list, [](const auto& e) {
            const info::skillinf_t r = record_of(e);
            return !r || !reserved(r);
        });
    // L6: passive 123.
    std::vector<unit::skill_entry_t> aside;
    unit.visit_passives(info::passive{123}, [&](const info::passiveinf_t& row) {
        // The mode is stored as a float. Adding 0.1 absorbs a small error, so 1.99999 becomes
        // 2.09999 and converts to 2.
        const int32_t mode = to_int32(static_cast<double>(rec_f32(row, 0x24)) + 0.1);
        const int32_t key = rec_i32(row, 0x10);
        bool applies = false;
        // Without a system no unit is found, so mode 2 does not apply and mode 3 does.
        auto live_unit_of = [&]() {
            if (!system) return false;
            for (const auto& [uid, u] : units_of(*system))
                if (u && u->origin_info() && u->origin_info().id() == key && u->hp() >= 1.0) return true;
            return false;
        };
        switch (mode) {
        case 0: applies = true; break;
        case 1:
            applies = system && floor_record_of(*system) &&
                      rec_u8(floor_record_of(*system)->floor_info, 2) == static_cast<uint8_t>(key & 0xff);
            break;
        case 2: applies = live_unit_of(); break;
        case 3: applies = !live_unit_of(); break;
        default: break;
        }
        if (!applies) return false;
        const int32_t old_skill = rec_i32(row, 0x14), new_skill = rec_i32(row, 0x18);
        bool existed = false, flagged = false;
        // The old skill goes even when the row names no new one, so such a row is a plain removal.
        if (names_skill(old_skill))
            std::erase_if(list, [&](const auto& e) {
                if (id_of(e) != old_skill) return false;
                existed = true;
                flagged = flagged || e.flag != 0;
                return true;
            });
        if (!names_skill(new_skill)) return false;
        // The replacement inherits whether the old entry was flagged. An old entry with flag 0
        // gives 0, one with a non-zero flag gives 1, and a new skill with no old entry in the list
        // gives 1.
        const uint8_t flag = (!existed || !names_skill(old_skill)) ? 1 : (flagged ? 1 : 0);
        aside.push_back({add_row(new_skill, rec_i16(row, 0x1c), rec_i16(row, 0x1e), rec_f32(row, 0x20)), 0, flag});
        return false;
    });
    // Replacements wait outside the list so that one row cannot remove what another has just
    // added. With A listed and the rows A to B and B to C, the second row finds no B, and both B
    // and C join the list.
    list.insert(list.end(), aside.begin(), aside.end());
    // L7: passive 98 while the enemies' turn count is below 2.
    if (system && turn_of(*system).enemy < 2) {
        // A copy of the roll copy, so holding passive 98 does not change the chance rolls that
        // follow.
        Xorshift::xorshift_t<64> roll98 = roll;
        unit.visit_passives(info::passive{98}, [&](const info::passiveinf_t& row) {
            const int32_t skill = rec_i32(row, 0x10);
            // A skill can be forced only while it is still a candidate, and the first row whose
            // roll succeeds ends the visit.
            if (std::none_of(list.begin(), list.end(), [&](const auto& e) { return id_of(e) == skill; })) return false;
            if (!data::roll_chance64(roll98, rec_f32(row, 0x20))) return false;
            forced_skill = skill;
            return true;
        });
    }
    // L8: passive 141.
    if (reserve) {
        std::set<int32_t> collected;
        unit.visit_passives(info::passive{141}, collect_passive_key{collected});
        if (is_npc(unit)) {
            // This is written to the controller itself, so it stays set after the call even when
            // no skill is used.
            ai.skill_filter_on = true;
            std::erase_if(list, [&](const auto& e) {
                return collected.contains(id_of(e)) && ai.skill_filter.contains(id_of(e));
            });
        } else {
            std::erase_if(list, [&](const auto& e) { return collected.contains(id_of(e)); });
        }
    }
    // L9 to L11.
    conditional_passives_for_skills(unit, list);
    // Bit 0x40 ties a skill to phase 1 and bit 0x80 to phase 2. A record with both bits fails in
    // either phase, and in phase 0 nothing is removed.
    if (call.phase != 0)
        std::erase_if(list, [&](const auto& e) {
            const info::skillinf_t r = record_of(e);
            return (bit(r, 0x4d, 0x40) && call.phase != 1) || (bit(r, 0x4d, 0x80) && call.phase != 2);
        });
    if (valet && call.player && call.player->valet_attack_hold != 0)
        std::erase_if(list, [](const auto& e) { return has_kind(id_of(e), 2); });
    return true;
}

// Cheap refusals before any ordering or aiming. G1 asks for somebody within the sight distance, G2
// for somebody actually in view; a forced skill or info bit 0x40 skips both.
bool choice_t::gates() {
    // G1: sight.
    if (!(info45 & 0x40) && sight != 0x7fffffff && forced_skill == 0) {
        auto in_range = [&](const unit::unit_t& other) { return object_in_range(unit, other.cell_area(), sight); };
        if (!enemy) {
            // A valet outside an active warp needs at least one living, targetable enemy in range.
            // Other units that are not enemies pass without a test, and a valet without a system
            // finds nobody and gives up.
            if (valet && !warp.active) {
                bool pass = false;
                if (system)
                    for (const auto& [uid, u] : units_of(*system))
                        if (u && u->enemy_byte() != 0 && u->hp() >= 1.0 && !untargetable(*u) && !unit_blocks(*u) &&
                            in_range(*u))
                            pass = true;
                if (!pass) return false;
            }
        } else {
            bool pass = call.player && !unit_blocks(*call.player) && in_range(*call.player);
            if (!pass && system)
                for (const auto& [uid, weak] : party_of(*system).members)
                    if (const auto m = weak.lock(); m && m->is_present() && !unit_blocks(*m) && in_range(*m)) pass = true;
            if (!pass) {
                if (!reserve) return false;
                // An enemy with the reserve bit may still act with nobody in range, but just with
                // skills that carry this flag.
                std::erase_if(list, [](const auto& e) { return !bit(record_of(e), 0x4e, 0x01); });
                if (list.empty()) return false;
            }
        }
    }
    // G2: room.
    if (enemy && !reserve && !(info45 & 0x40) && forced_skill == 0) {
        // One candidate whose action is not the plain attack is enough to require a view of the
        // party. A list of plain attacks, or an empty one, passes.
        const bool gated = std::any_of(list.begin(), list.end(), [&](const auto& e) {
            return action_of(unit, record_of(e)) != kPlainAttack;
        });
        if (gated) {
            bool sees = call.player && !unit_blocks(*call.player) && in_view(unit, *call.player, room, view);
            if (!sees && system)
                for (const auto& [uid, weak] : party_of(*system).members)
                    if (const auto m = weak.lock();
                        m && m->is_present() && !unit_blocks(*m) && in_view(unit, *m, room, view))
                        sees = true;
            if (!sees) return false;
        }
    }
    return true;
}

// Settles which candidate comes first and which directions are searched. The steps build on each
// other: rows added by G3 take part in the G4 shuffle, and the call of G8 goes in front after all
// sorting is done.
void choice_t::order_list() {
    // G3: the four-way alternative.
    if (info45 & 0x80) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [](const auto& e) { return record_of(e).action_kind() == 40; });
        if (it != list.end()) {
            // The row and the record are copied out before the erase, which invalidates the
            // iterator.
            const unit::skill_row_t row = *it->row;
            const info::skillinf_t r = record_of(*it);
            list.erase(it);
            for (int i = 0; i < 4; ++i) {
                const int32_t id = rec_i32(r, 0x20 + 4 * static_cast<size_t>(i));
                if (!names_skill(id)) continue;
                // The alternative's rate scales the original weight: weight 40 with factor 0.5
                // gives 20, while a NaN factor leaves 40.
                const float factor = rec_f32(r, 0x34 + 4 * static_cast<size_t>(i));
                const float rate = std::isnan(factor) ? row.weight : row.weight * factor;
                list.push_back({add_row(id, row.lowest, row.highest, rate), 0, 1});
            }
        }
        std::erase_if(list, [](const auto& e) { return !record_of(e); });
        // The new rows have not been through the warp filter of build_list(), so it runs again on
        // the whole list.
        warp.filter_skills(unit, list);
    }
    // G4: the order.
    switch (order.high() & 3u) {
    case 0: break;
    case 2: std::reverse(list.begin(), list.end()); break;
    default: controller_shuffle(order, list); break;
    }
    // G5: passive 93.
    if (p93)
        std::stable_partition(list.begin(), list.end(), [](const auto& e) { return !bit(record_of(e), 0x54, 0x80); });
    // G6: the preferred swap pass.
    if ((rec_u8(unit.info(), 0x4a) & 0x10) && list.size() >= 2) {
        // Moves 0x50/0x40 rows ahead of an earlier 0x54/0x80 row. Call these S and H: H, x, S1, S2
        // becomes S1, x, H, S2 and then S1, x, S2, H. The remembered index follows H to its new
        // place after each swap.
        std::ptrdiff_t remembered = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            const info::skillinf_t r = record_of(list[i]);
            if (!r) continue;
            if (bit(r, 0x54, 0x80)) {
                remembered = static_cast<std::ptrdiff_t>(i);
            } else if (bit(r, 0x50, 0x40) && remembered >= 0) {
                std::swap(list[i], list[static_cast<size_t>(remembered)]);
                remembered = static_cast<std::ptrdiff_t>(i);
            }
        }
    }
    // G7: sure skills first for units with the reserve bit.
    if (reserve)
        std::partition(list.begin(), list.end(), [](const auto& e) {
            return e.row->weight >= 100.0f && !bit(record_of(e), 0x54, 0x80);
        });
    // G8: the call from the controller's list.
    if (info45 & 0x10) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [](const auto& e) { return record_of(e).action_kind() == 39; });
        if (it != list.end()) {
            const info::skillinf_t caller = record_of(*it);
            list.erase(it);
            int32_t id = 0;
            if (ai.special_lists) {
                // A copy, because the sorting and shuffling below must not disturb the
                // controller's own list.
                std::vector<int32_t> ids = ai.special_lists->first;
                if (ids.size() == 1) {
                    id = ids.front();
                } else if (ids.size() > 1) {
                    // Sorting and removing duplicates first makes the result depend on which ids
                    // are present, not on their order or number: 7, 3, 7 enters the shuffle as 3,
                    // 7.
                    std::sort(ids.begin(), ids.end());
                    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                    controller_shuffle(order, ids);
                    for (const int32_t v : ids)
                        if (v != 0) {
                            id = v;
                            break;
                        }
                }
            }
            id = passive51_substitute(unit, id);
            if (id != 0) {
                // The row gets rate 100 and goes to the front. When no id was found, the kind-39
                // entry is already gone and nothing takes its place.
                call_row = add_row(id, 0, 0x7fff, 100.0f);
                list.insert(list.begin(), {call_row, 0, 1});
                calling_record = caller;
            }
        }
    }
    // G9: zero rates.
    if (call.mode != 2)
        std::erase_if(list, [](const auto& e) { return !(e.row->weight > 0.0f) && !bit(record_of(e), 0x54, 0x80); });
    // G10: anti-repeat.
    if (list.size() >= call.mode && !call_row) {
        const int32_t last = ai.last_skill;
        std::erase_if(list, [&](const auto& e) { return id_of(e) == last; });
        // Clearing the memory does not help this call, whose removal is done; it lets the next
        // call repeat the skill.
        if (p93 && data::roll_chance64(order, 0.2)) ai.last_skill = 0;
    }
    // G11: the request being served.
    if (system && queues_of(*system).current_trigger_active && queues_of(*system).current_trigger) {
        const pending_trigger_t& trigger = *queues_of(*system).current_trigger;
        const int32_t id = trigger.record ? trigger.record.id() : unit.basic_action().skill_id;
        // The request replaces all candidates. call_row is cleared too, so that use() does not
        // attach a calling record to the request's skill.
        list.clear();
        call_row = nullptr;
        list.push_back({add_row(id, 0, 0x7fff, 100.0f), 0, 1});
    }
    // G12: directions.
    if (warp.active) {
        directions = {warp.second.direction};
    } else if (call.direction != -1) {
        directions = {call.direction};
    } else if (call.directed) {
        directions = {unit.dir()};
    } else {
        directions = {0, 1, 2, 3, 4, 5, 6, 7};
        controller_shuffle(order, directions);
        if (unit.side_byte() != 0) {
            const auto it = std::find(directions.begin(), directions.end(), unit.dir());
            // Moves the current facing to the front and keeps the rest in order: 3, 6, 1, 4 with
            // facing 1 becomes 1, 3, 6, 4. Among equally good placements the earlier direction
            // wins, so the unit tends to keep its facing.
            if (it != directions.end()) std::rotate(directions.begin(), it, it + 1);
        }
    }
}

// Builds the probability as a fraction p, scales it by a percentage m, and rolls the product on
// the roll copy.
bool choice_t::chance(const info::skillinf_t& r, int32_t id, float rate) {
    double p = static_cast<double>(rate) / 100.0;
    for (const auto& [row, count] : unit.passives_of_kind(info::passive{103}))
        if (rec_i32(row, 0x10) == id) p += count * static_cast<double>(rec_f32(row, 0x20));
    if (reserve && system && turn_of(*system).enemy < 3 && unit.passive28_check() != 0 && ai.rest != 0)
        p = std::min(p + 0.25, std::max(p, 0.75));
    if (!unit.held_by().expired() && bit(r, 0x57, 0x10)) p *= 2.0;
    double m = 100.0;
    if (p93 && !reserved(r)) {
        bool class_a = false, class_b = false;
        for (const info::skillinf_t& rr : find_skill_records(id)) {
            // The conditional picks which of the two flags is set. Records of one skill can set
            // both, and then both columns of passive 93 count.
            if (rr.action_kind() == 2) (bit(rr, 0x20, 0x02) ? class_a : class_b) = true;
            if (rr.action_kind() == 3) {
                const int32_t v = rec_i32(rr, 0x28);
                if (v == 2) class_b = true;
                if (v == 4) class_a = true;
            }
        }
        if (class_a || class_b) {
            // The binary search below relies on these ids being in ascending order.
            const std::vector<int32_t> ids = unit.sorted_ids();
            bool reset = false;
            unit.visit_passives(info::passive{93}, [&](const info::passiveinf_t& row) {
                const int32_t kind = rec_i32(row, 0x10);
                if (kind != 0 && !std::binary_search(ids.begin(), ids.end(), kind)) return false;
                // The first matching row replaces the default of 100 by 0, so the result is the
                // largest row value. Rows of 40 and 70 give 70, and p = 0.5 ends as 0.35; with no
                // matching row, m stays 100.
                if (!reset) m = 0.0;
                reset = true;
                if (class_b) m = std::max(m, static_cast<double>(rec_i32(row, 0x14)));
                if (class_a) m = std::max(m, static_cast<double>(rec_i32(row, 0x18)));
                return false;
            });
        }
    }
    const double q = m * p / 100.0;
    // Outcome 0 carries the weight q and means the candidate passes. At 0 or below, or at 1 or
    // above, there is nothing to weigh, so the plain roll decides.
    if (reserve && q > 0.0 && q < 1.0) return weighted_draw_of(unit).draw({{q, 0}, {1.0 - q, 1}}, roll, 1) == 0;
    return data::roll_chance64(roll, q);
}

// Turns the unit, runs the skill and then any chain of follow-ups. A result of 0 means the
// executor refused, and run() moves on to another candidate.
int32_t choice_t::use(const unit::skill_entry_t& entry, const info::skillinf_t& r, const skill_aim_t& aim) {
    if (call.relocation) call.relocation->reset();
    // Must be read before set_dir(), or the comparison could never show a turn.
    const bool turned = unit.dir() != aim.direction;
    unit.set_dir(aim.direction);
    const int32_t skill_id = id_of(entry);
    use_t use(r, 0, 0, aim.target(), false);
    // Compared by row address, because another entry may carry the same skill id. The kind-39
    // record travels along as a shared copy that does not depend on this call's storage.
    if (entry.row == call_row) {
        if (calling_record) {
            auto copy = std::make_shared<record_copy_t>();
            std::copy(calling_record.data(), calling_record.data() + info::skillinf_t::size, copy->bytes.begin());
            use.shared_extra = copy;
        }
    }
    int32_t follow = bit(r, 0x50, 0x02) ? follow_up_of(skill_id, ai) : 0;
    // Bit 0 marks the first use and bit 1 the last. A lone skill gets 3; a chain of three gets 1,
    // 0 and 2, which is why each follow-up has to be known before the use ahead of it runs.
    const uint8_t mode = static_cast<uint8_t>(1u | (follow == 0 ? 2u : 0u));
    auto names = [&](int32_t kind) {
        return unit.visit_passives(info::passive{static_cast<uint32_t>(kind)}, passive_n1_is{skill_id}) ? 1 : -1;
    };
    const std::shared_ptr<unit::unit_t> preset = aim.preset;
    const int32_t force = (bit(r, 0x57, 0x40) || fixed) ? 1 : 0;
    const int32_t result = execute_actions(orders, act_action, unit, turned, use, nullptr, force, call.phase == 2 ? 1 : 0,
                                           nullptr, &mode, nullptr, preset ? &preset : nullptr, &chain, names(116),
                                           names(130));
    if (result == 0) return 0;
    // P8.
    const bool keep_last = !reserved(r) && !bit(r, 0x4c, 0x01) && (reserve || !bit(r, 0x54, 0x20));
    // Storing 0 also forgets the older skill, so after such a use the next call has nothing to
    // exclude.
    ai.last_skill = keep_last ? skill_id : 0;
    // A chain that comes back to a skill it already used ends there.
    std::set<int32_t> used{skill_id};
    if (follow != 0 && used.contains(follow)) follow = 0;
    // Each follow-up may cost the unit its life, so its hit points are checked before every step.
    while (follow != 0 && unit.hp() >= 1.0) {
        used.insert(follow);
        int32_t next = follow_up_of(follow, ai);
        if (used.contains(next)) next = 0;
        const info::skillinf_t fr = info::find_skillinf(follow);
        use_t follow_use(fr, 0, 0, {}, false);
        const command_passives_t passives = command_passives_of(unit, follow_use);
        const uint8_t follow_mode = next == 0 ? 2 : 0;
        // Follow-ups get their own action and solver objects, and their results are ignored: a
        // refused one doesn't stop the chain, and the caller sees the action and result of the
        // first use.
        std::shared_ptr<warping_t> none;
        act_ptr follow_act;
        (void)execute_actions(orders, follow_act, unit, false, follow_use, &passives, bit(fr, 0x57, 0x40) ? 1 : 0, 0,
                              nullptr, &follow_mode, nullptr, preset ? &preset : nullptr, &none, -1, -1);
        follow = next;
    }
    ai.action_rng.next();
    ai.skill_rng.next();
    return result;
}

// Every round either returns or erases one entry, which is what makes the loop end.
int32_t choice_t::run() {
    if (!warp.unrestricted && !warp.may_warp(unit)) return 0;
    chain = warp.solver();
    p26 = unit.has_passive(info::passive{26});
    p93 = unit.has_passive(info::passive{93});
    build_list();
    if (!gates()) return 0;
    order_list();
    const bool plain_usability = (info45 & 0x40) != 0;
    while (!list.empty()) {
        auto first_of = [&](auto pred) {
            return std::find_if(list.begin(), list.end(), [&](const auto& e) {
                const info::skillinf_t r = record_of(e);
                return pred(e, r);
            });
        };
        // P1.
        auto it = list.end();
        // Search order: flagged skills of a reserve enemy, the called row, and then the preferred
        // kinds of the current aiming mode. Within each group the list order decides.
        if (reserve) it = first_of([](const auto&, const auto& r) { return bit(r, 0x4e, 0x01); });
        if (it == list.end() && call_row)
            it = first_of([&](const auto& e, const auto&) { return e.row == call_row; });
        if (it == list.end()) {
            if (fixed) {
                it = first_of([](const auto&, const auto& r) {
                    return bit(r, 0x54, 0x20) && !reserved(r) && r.action_kind() == 2;
                });
            } else {
                it = first_of([](const auto&, const auto& r) { return bit(r, 0x54, 0x10) && !reserved(r); });
                if (it == list.end())
                    it = first_of([](const auto&, const auto& r) { return bit(r, 0x54, 0x20) && !reserved(r); });
            }
        }
        bool fall_back = it == list.end();
        if (!fall_back) {
            const info::skillinf_t r = record_of(*it);
            const int32_t id = id_of(*it);
            // P2.
            const bool sure = id == forced_skill || (reserve && bit(r, 0x4e, 0x01));
            if (!sure && !chance(r, id, it->row->weight)) {
                list.erase(it);
                continue;
            }
            // P3.
            if (!fixed && bit(r, 0x50, 0x10) && find_attack_target_filtered(unit, view)) fall_back = true;
        }
        if (fall_back) {
            // P4.
            it = list.begin() + (skill_records_known(list.data(), list.data() + list.size()) - list.data());
            if (it == list.end()) return 0;
        }
        const unit::skill_entry_t entry = *it;
        const info::skillinf_t r = record_of(entry);
        // P5.
        if (!plain_usability && !(reserve && bit(r, 0x4e, 0x01))) {
            const bool usable = r && warp.is_blocked(unit, r) && skill_usable_now(unit, r) &&
                                (!fixed || r.action_kind() == 2);
            if (!usable) {
                list.erase(it);
                continue;
            }
        }
        // P6.
        skill_aim_request_t request;
        request.unit = &unit;
        request.player = call.player;
        request.record = r;
        request.warp = &warp;
        request.directions = directions;
        request.fixed_aim = fixed;
        request.direction = call.direction;
        request.confused = p26;
        request.order_rng = &order;
        const skill_aim_t aim = aim_npc_skill(request);
        if (aim.direction == -1) {
            list.erase(it);
            continue;
        }
        // P7, P8.
        if (const int32_t result = use(entry, r, aim); result != 0) return result;
        // Looked up by row address, so that a second entry with the same skill id keeps its own
        // try.
        const auto again = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.row == entry.row; });
        if (again != list.end()) list.erase(again);
    }
    return 0;
}

}  // namespace

int32_t npc_use_skill(orders_t& orders, act_ptr& act_action, unit::unit_t& unit, const npc_skill_call_t& call) {
    // Declared before the choice because the choice may keep a reference to it.
    warpable_t fresh;
    choice_t choice(orders, act_action, unit, call, call.warp ? *call.warp : fresh);
    return choice.run();
}

}  // namespace dunvel::battle::logic
