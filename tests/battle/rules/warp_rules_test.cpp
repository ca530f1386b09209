/*
 * Checks the actions that move units or their conditions: warps with their choice of cell,
 * ousting, greed, and the deferred warping records. Most tests draw a floor as text, place units
 * on it, run an action through an execution_t, and compare the units' cells, the subjects and the
 * log lines. Random choices come from generators kept in dungeon(), so a test either accepts a set
 * of cells or sets the seeds itself. The warping records are driven directly, because they do
 * their work on solve() or when the last reference is released.
 */
#include "more_rules_fixture.h"

#include "battle/exec/rule_executor.h"
#include "battle/exec/warpable.h"
#include "battle/floor/unit_hug.h"
#include "battle/rules/condition_actions.h"
#include "battle/rules/warp_rules.h"

#include <algorithm>

namespace ruletest {
namespace warp_rules_test {

class WarpRules : public MoreRulesFloorFixture {
protected:
    static record_t warp(int32_t mode, int32_t style = 0) { return record_t(7).put(32, style).put(36, mode); }
    static cell_t cell_of(const unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
    // The larger of the two axis differences, so a diagonal neighbour is at distance 1 and a
    // shared cell at 0.
    static int32_t distance(cell_t a, cell_t b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

    // Runs the warp as the executor does: the before hook, then apply on
    // every target, each hit.
    void run_warp(execution_t& run, warp_t& action, exec_locals_t& locals) {
        (void)action.before_compute(locals);
        // The before hook may add targets, so it has to run before this loop starts. The list
        // order matters too, as a party member is placed next to the one before it.
        for (const auto& state : locals.targets) {
            act::subject_t& subject = emplace_subject(run.act.subjects, *state->raw);
            subject.level = 2;
            (void)action.apply(subject, *state);
        }
    }
    // Registers the unit in the party under its key besides putting it on the floor. The party
    // warp test counts on these members joining their leader.
    std::shared_ptr<test_unit> member(uint32_t side, uint32_t key, int32_t x, int32_t y) {
        auto u = plain(side, x, y);
        (void)battle().party.register_unit(u, {key, 0}, 0);
        return u;
    }
};

TEST_F(WarpRules, DistantTrapsArePreferred) {
    struct case_t {
        std::vector<cell_t> traps;
        std::vector<cell_t> allowed;
    };
    // The target stands at (1, 1).
    const case_t cases[] = {
        {{{3, 1}, {6, 1}, {7, 1}}, {{6, 1}, {7, 1}}},  // all within 6: those beyond 3 stay
        {{{2, 1}, {3, 1}}, {{2, 1}, {3, 1}}},          // none beyond 3: all stay
        {{{5, 1}, {9, 1}}, {{9, 1}}},                  // beyond 6 first
    };
    for (const case_t& c : cases) {
        // Units and traps both outlive a case. A trap left over from the case before would be one
        // more place to land on.
        battle().units.clear();
        battle().lowers = lower_index_t{};
        placed_t placed = floor({"############", "#E.........#", "############"});
        for (const cell_t& t : c.traps) (void)trap_at(t.x, t.y, kTrap4);
        auto actor = plain(kPlayerSide, 10, 1);
        execution_t run(actor, skill(kMainSkill));
        auto action = action_of<warp_t>(run, warp(2));
        actor_state_t state(placed.enemies[0]);
        act::subject_t& subject = hit_subject(run, *placed.enemies[0]);
        // Saved to see whether apply draws a random number. With a single candidate the generator
        // must stay untouched, or later warps would come out differently.
        const uint32_t warp_state = dungeon().warp.state();
        EXPECT_TRUE(action->apply(subject, state));
        const cell_t now = cell_of(*placed.enemies[0]);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), now), c.allowed.end()) << now.x << "," << now.y;
        // The subject must report the area where the unit really ended up.
        EXPECT_EQ(subject.new_area, placed.enemies[0]->cell_area());
        EXPECT_EQ(dungeon().warp.state() != warp_state, c.allowed.size() > 1) << "one draw only for a choice";
        const std::vector<std::string> logged = lines(run.act);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("WARPED", 0), 0u) << "another unit's warp: " << logged[0];
    }
}

TEST_F(WarpRules, WithoutTrapsARandomRoomCellAwayFromTheTarget) {
    placed_t placed = floor({
        "###############",
        "#0000000000000#",
        "#0000000000000#",
        "###############",
    });
    (void)placed;
    // The room spans x 1 to 13 in just two rows. Growing the target's cell by three covers both
    // rows and reaches x = 5, so every cell outside it has x of at least 6.
    auto target = plain(kEnemySide, 2, 1);
    auto actor = plain(kPlayerSide, 12, 2);
    execution_t run(actor, skill(kMainSkill));
    auto action = action_of<warp_t>(run, warp(2));
    actor_state_t state(target);
    EXPECT_TRUE(action->apply(hit_subject(run, *target), state));
    const cell_t now = cell_of(*target);
    EXPECT_GT(now.x, 5) << "outside the area grown by three cells";

    // A room too small to leave the grown area: any cell but the own one.
    battle().units.clear();
    (void)floor({"######", "#0000#", "#0000#", "#0000#", "######"});
    // This room is x 1 to 4 and y 1 to 3. The area around (1, 1) grown by three covers all of it,
    // so no cell is far enough and the wider choice has to step in.
    auto small = plain(kEnemySide, 1, 1);
    actor_state_t small_state(small);
    // The actor left the battle's unit list with the clear above, but the local pointer still
    // keeps it alive for this second run.
    execution_t again(actor, skill(kMainSkill));
    EXPECT_TRUE(action_of<warp_t>(again, warp(0))->apply(hit_subject(again, *small), small_state));
    EXPECT_NE(cell_of(*small), (cell_t{1, 1}));
}

TEST_F(WarpRules, ThePartyFollowsItsLeader) {
    (void)floor({
        "################",
        "#..............#",
        "#..............#",
        "#.........00000#",
        "#.........00000#",
        "################",
    });
    auto player = member(kPlayerSide, 0, 1, 1);
    auto first = member(kValetSide, 1, 2, 1);
    auto fallen = member(kValetSide, 2, 3, 1);
    // A member without hit points must neither join the warp nor be moved.
    fallen->hp_value = 0.0;
    auto second = member(kValetSide, 3, 4, 1);
    execution_t run(player, skill(kMainSkill));
    exec_locals_t locals;
    // The player alone is listed here; before_compute adds the living members behind it.
    locals.targets.push_back(std::make_unique<actor_state_t>(player));
    auto action = action_of<warp_t>(run, warp(0, 2));
    run_warp(run, *action, locals);

    ASSERT_EQ(locals.targets.size(), 3u) << "the living members joined";
    EXPECT_EQ(locals.targets[0]->raw, player.get());
    EXPECT_EQ(locals.targets[1]->raw, first.get());
    EXPECT_EQ(locals.targets[2]->raw, second.get());
    // The room cells begin at x = 10 and the whole party starts at x 1 to 4, so this shows a real
    // move.
    EXPECT_GE(cell_of(*player).x, 10) << "into the room";
    EXPECT_EQ(distance(cell_of(*first), cell_of(*player)), 1) << "beside the player";
    EXPECT_EQ(distance(cell_of(*second), cell_of(*first)), 1) << "beside the member before it";
    EXPECT_EQ(cell_of(*fallen), (cell_t{3, 1}));
    const std::vector<std::string> logged = lines(run.act);
    ASSERT_EQ(logged.size(), 1u) << "only the leader's own warp is told";
    EXPECT_EQ(logged[0].rfind("STYLE2", 0), 0u) << logged[0];
}

TEST_F(WarpRules, OustTakesTransferableConditions) {
    (void)floor({"########", "#......#", "########"});
    auto enemy = plain(kEnemySide, 1, 1);
    auto bare = plain(kPlayerSide, 2, 1);
    auto cursed = plain(kPlayerSide, 3, 1);
    // Three kinds of condition: one that moves and is named in the log, one that moves without a
    // line, and one that stays with its holder.
    cursed->hold(kOustable);
    cursed->hold(kNoValet);
    cursed->hold(kPoison);
    execution_t run(enemy, skill(kMainSkill));
    auto action = action_of<oust_t>(run, record_t(23));

    actor_state_t bare_state(bare);
    EXPECT_FALSE(action->is_hit(bare_state));
    // Verdict 2 refuses the target, here because it holds nothing that can be taken; 0 accepts it.
    EXPECT_EQ(oust_target_verdict(*enemy, *bare), 2);
    act::subject_t& missed = run.act.subjects.emplace_back(*bare);
    EXPECT_FALSE(action->apply(missed, bare_state));
    EXPECT_EQ(missed.level, 1) << "a missed target is marked excluded";

    actor_state_t state(cursed);
    EXPECT_TRUE(action->is_hit(state));
    EXPECT_EQ(oust_target_verdict(*enemy, *cursed), 0);
    EXPECT_TRUE(action->apply(hit_subject(run, *cursed), state));
    EXPECT_TRUE(enemy->kind_has_id(kOustable));
    EXPECT_TRUE(enemy->kind_has_id(kNoValet));
    EXPECT_FALSE(cursed->kind_has_id(kOustable));
    EXPECT_TRUE(cursed->kind_has_id(kPoison)) << "not transferable";
    EXPECT_EQ(turns_of(*enemy, kOustable), 5.0) << "moved with its remaining turns";
    const std::vector<std::string> logged = lines(run.act);
    ASSERT_EQ(logged.size(), 1u) << "only the named condition is told";
    EXPECT_EQ(logged[0].rfind("OUST ", 0), 0u);
    EXPECT_NE(logged[0].find("Curse"), std::string::npos) << logged[0];
    // Both units are marked as updated, since the conditions of both have changed.
    EXPECT_EQ(state.updated, 1);
    EXPECT_EQ(run.actor.updated, 1);

    // A valet cannot take what valets cannot hold.
    auto valet = plain(kValetSide, 4, 1);
    auto foe = plain(kEnemySide, 5, 1);
    // The enemy took this same condition above. It is all the foe holds, so a valet finds nothing
    // to take and gets the refusal.
    foe->hold(kNoValet);
    EXPECT_EQ(oust_target_verdict(*valet, *foe), 2);
}

TEST_F(WarpRules, SolveFollowsTheGrabber) {
    (void)floor({"##########", "#........#", "#........#", "##########"});
    auto held = plain(kEnemySide, 1, 1);
    auto grabber = plain(kEnemySide, 6, 2);
    (void)unit::make_hug(*held, *grabber);
    // The record stores cell (2, 1) and direction 4, but the grab overrides both when it is
    // solved.
    warping_t record(held, 2, 1, 4);
    record.solve();
    EXPECT_EQ(cell_of(*held), (cell_t{6, 2})) << "onto the grabber's area";
    // The direction is taken between cell centres: from (2.5, 1.5) to (6.5, 2.5), a step of 4 and
    // 1.
    EXPECT_EQ(held->dir(), direction_of(6.5f - 2.5f, 2.5f - 1.5f)) << "facing the grabber from the stored cell";
    EXPECT_EQ(record.moved_unit(), held);
    // Moved back by hand, so that a second solve with any effect would show.
    held->move_to(1, 1);
    record.solve();
    EXPECT_EQ(cell_of(*held), (cell_t{1, 1})) << "a record solves once";

    // Free: the stored cell and direction, also from the last release.
    auto loose = plain(kEnemySide, 3, 1);
    // The temporary holds the one reference, so reset() destroys the record and solves it on the
    // way out.
    std::make_shared<warping_t>(loose, 5, 2, 6).reset();
    EXPECT_EQ(cell_of(*loose), (cell_t{5, 2}));
    EXPECT_EQ(loose->dir(), 6);

    // The unit gone: nothing happens and nothing throws.
    auto gone = plain(kEnemySide, 4, 1);
    auto later = std::make_shared<warping_t>(gone, 7, 2, 0);
    battle().units.erase(static_cast<int32_t>(gone->id()));
    gone.reset();
    EXPECT_NO_THROW(later.reset());

    // A warp state's solver dropped unused leaves its unit where it stands.
    auto npc = plain(kEnemySide, 2, 2);
    // Built with two different edges, so a move on release would show: the unit would leave (2,
    // 2).
    auto unused = std::make_shared<edge_warping_t>(warp_edge_t{2, 2, 0}, warp_edge_t{7, 1, 2}, nullptr, npc);
    unused.reset();
    EXPECT_EQ(cell_of(*npc), (cell_t{2, 2}));
}

TEST_F(WarpRules, SameSeedsGiveTheSameSubjectsAndLines) {
    struct outcome_t {
        std::vector<act::rect_t> areas;
        std::vector<std::string> logged;
        std::vector<uint32_t> held;
        // Compares areas, log lines and held conditions member by member and in order, so a
        // changed order also counts as a difference.
        bool operator==(const outcome_t&) const = default;
    };
    const auto play = [&] {
        battle().units.clear();
        battle().lowers = lower_index_t{};
        (void)floor({"############", "#..........#", "#..........#", "############"});
        for (const int32_t x : {2, 3, 4}) (void)trap_at(x, 2, kTrap4);
        // Both generators are seeded inside play, after the floor is rebuilt. Seeding once outside
        // would let the second run go on from where the first stopped.
        dungeon().warp.set_state(0x2468ACE1u);
        dungeon().duration_shuffle.set_state(0x13579BDFu);
        auto actor = plain(kPlayerSide, 10, 1);
        execution_t run(actor, skill(kMainSkill));
        outcome_t out;
        for (const int32_t x : {1, 5, 9}) {
            auto target = plain(kEnemySide, x, 1);
            grant(*target, kGreedy);
            actor_state_t state(target);
            (void)action_of<warp_t>(run, warp(2))->apply(hit_subject(run, *target), state);
            const record_t greed = record_t(47).put(32, 2).put(36, static_cast<int32_t>(kBadA))
                                       .put(40, static_cast<int32_t>(kBadB)).put(44, static_cast<int32_t>(kAnswer));
            (void)action_of<greed_t>(run, greed)->apply(hit_subject(run, *target), state);
            // Asks for the ids in a fixed order, so the list does not depend on how a unit stores
            // its conditions.
            for (const uint32_t id : {kBadA, kBadB, kAnswer})
                if (target->kind_has_id(id)) out.held.push_back(id);
        }
        for (const act::subject_t& s : run.act.subjects) out.areas.push_back(s.new_area);
        out.logged = lines(run.act);
        return out;
    };
    const outcome_t first = play();
    EXPECT_EQ(first.held.size(), 3u);
    EXPECT_TRUE(first == play()) << "seed 0x2468ACE1 / 0x13579BDF";
}

TEST_F(WarpRules, WarpVerdicts) {
    (void)floor({"########", "#......#", "########"});
    auto valet = plain(kValetSide, 1, 1);
    auto other_valet = plain(kValetSide, 2, 1);
    auto enemy = plain(kEnemySide, 3, 1);
    auto object = plain(kEnemySide, 4, 1, kObject);
    // An object is refused even though it stands on the enemy side, which the valet may otherwise
    // warp.
    EXPECT_EQ(warp_target_verdict(*valet, *object), 2);
    EXPECT_EQ(warp_target_verdict(*valet, *other_valet), 2) << "an ally out of its pinch";
    // The side stays the same and only the hit points drop, so the changed verdict comes from the
    // pinch alone.
    other_valet->hp_value = 0.5;
    EXPECT_EQ(warp_target_verdict(*valet, *other_valet), 0) << "an ally in a pinch";
    EXPECT_EQ(warp_target_verdict(*enemy, *valet), 0) << "a foe of a non-party user";
    EXPECT_EQ(warp_target_verdict(*valet, *enemy), 0) << "a foe of a party user";
}

}  // namespace warp_rules_test
}  // namespace ruletest
