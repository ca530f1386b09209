// The makers the executor builds its records with and its searches over the
// target lists, on a small floor.
#include "executor_fixture.h"

#include "battle/exec/warpable.h"

#include <gtest/gtest.h>

#include <deque>
#include <typeinfo>

namespace executortest::executor_makers_test {
namespace {

using unit_ptr = std::shared_ptr<unit::unit_t>;

class ExecutorMakers : public ExecutorFixture {};

TEST_F(ExecutorMakers, ActActionCarriesTheUserTheSerialAndTheReactionBit) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& player = *placed.players.at(0);
    const uint64_t serial = logic::command_serial();
    logic::command_serial() = 41;
    const info::skillinf_t record = skill(kProbe);
    for (const bool reaction : {false, true}) {
        const auto made = make_act_action(player, reaction, nullptr, reaction, reaction ? 1 : 0, record);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->system, &battle());
        EXPECT_EQ(made->user.system, &battle());
        EXPECT_EQ(made->user.unit_id, player.id());
        EXPECT_EQ(made->user.area, player.cell_area());
        EXPECT_EQ(made->start_area, player.cell_area());
        EXPECT_EQ(made->user.turn_wait, reaction);
        EXPECT_EQ(made->user.hold_value, reaction ? 1 : 0);
        EXPECT_EQ(made->flags & 0x01, reaction ? 1 : 0);
        EXPECT_EQ(made->command_serial, 41u);
        EXPECT_EQ(made->skill.id(), kProbe);
        EXPECT_FALSE(made->warp) << "a command without a warp solver gives no warp record";
    }
    logic::command_serial() = serial;
}

TEST_F(ExecutorMakers, ActActionCarriesTheWarpPathOfTheCommandsSolver) {
    const placed_t placed = fresh({"######", "#..E.#", "######"});
    const std::shared_ptr<player_unit_t> player = player_at(1, 1);
    const unit_ptr enemy = placed.enemies.at(0);
    const info::skillinf_t record = skill(kProbe);

    std::shared_ptr<warping_t> solver =
        std::make_shared<edge_warping_t>(warp_edge_t{3, 1, 6}, warp_edge_t{4, 1, 2}, nullptr, enemy);
    const auto made = make_act_action(*enemy, false, solver, false, 0, record);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->warp);
    const Interface::warp_t& warp = *made->warp;
    EXPECT_EQ(warp.actor_id, enemy->id());
    EXPECT_EQ(warp.player_id, player->id()) << "the current player when the action was made";
    EXPECT_TRUE(warp.ready);
    EXPECT_EQ(warp.serial, 0u);
    EXPECT_TRUE(warp.executor.expired());
    ASSERT_TRUE(warp.source);
    const auto* path = static_cast<const Interface::warp_path_t*>(warp.source.get());
    EXPECT_EQ(path, &static_cast<edge_warping_t&>(*solver).path) << "the source is the solver's own path";
    EXPECT_EQ(path->origin.x, 3);
    EXPECT_EQ(path->origin.y, 1);
    EXPECT_EQ(path->origin_direction, 6);
    EXPECT_EQ(path->destination.x, 4);
    EXPECT_EQ(path->destination.y, 1);
    EXPECT_EQ(path->destination_direction, 2);

    // The record keeps the solver alive with the path it points at.
    const std::weak_ptr<warping_t> watched = solver;
    solver.reset();
    EXPECT_FALSE(watched.expired());

    // A solver without a path (a plain warping_t) gives no record.
    const auto plain = make_act_action(*enemy, false, std::make_shared<warping_t>(enemy, 4, 1, 2), false, 0, record);
    EXPECT_FALSE(plain->warp);
}

TEST_F(ExecutorMakers, CaptureCheckKeepsItsRecordAndSureFlag) {
    for (const bool attack : {false, true}) {
        const auto made = make_auto_capture(nullptr, nullptr, nullptr, nullptr, synthetic_record(74), {}, attack);
        ASSERT_TRUE(made);
        const action_t& a = *made;
        ASSERT_EQ(typeid(a), typeid(auto_capture_t));
        EXPECT_EQ(static_cast<const auto_capture_t&>(a).attack, attack);
        EXPECT_EQ(a.record.action_kind(), 74);
        EXPECT_EQ(a.record.bytes().data(), synthetic_record(74).bytes().data()) << "one record per process";
    }
}

TEST_F(ExecutorMakers, ActorStatesFollowTheUnitsInOrderAndSkipEmptyOnes) {
    const placed_t placed = fresh({"######", "#P.EE#", "######"});
    const unit_ptr player = placed.players.at(0), first = placed.enemies.at(0), second = placed.enemies.at(1);
    const auto one = make_actor_state(player);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->unit, player);
    EXPECT_EQ(one->raw, player.get());

    std::vector<std::unique_ptr<actor_state_t>> states;
    states.push_back(make_actor_state(player));
    make_actor_states(states, {second, nullptr, first});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]->raw, player.get()) << "appended after what was there";
    EXPECT_EQ(states[1]->raw, second.get());
    EXPECT_EQ(states[2]->raw, first.get());
}

TEST_F(ExecutorMakers, TargetListSearches) {
    const placed_t placed = fresh({"#######", "#P.E.E#", "#######"});
    const unit_ptr a = placed.enemies.at(0), b = placed.enemies.at(1), p = placed.players.at(0);
    const unit::rect_t at_b = b->cell_area();

    const std::vector<unit_ptr> units{nullptr, a, b, p};
    EXPECT_EQ(first_overlapping_unit(units, at_b) - units.begin(), 2);
    EXPECT_EQ(first_overlapping_unit(units, unit::cell_square(2, 1, 1)), units.end()) << "an empty cell";
    const std::vector<unit_ptr> none{nullptr};
    EXPECT_EQ(first_overlapping_unit(none, at_b), none.end()) << "no unit at all";

    const auto list = [&](std::vector<unit_ptr> members) { return reach_t(at_b, std::move(members)); };
    struct case_t {
        const char* name;
        std::vector<reach_t> lists;
        ptrdiff_t largest, first_void, first_live, kept;
    };
    std::vector<case_t> cases;
    cases.push_back({"two of three units", {list({a}), list({a, b, p}), list({p, b, a})}, 1, 3, 0, 3});
    cases.push_back({"empty and void first", {list({}), list({nullptr}), list({b})}, 1, 0, 2, 1});
    cases.push_back({"live between voids", {list({nullptr, nullptr}), list({nullptr, a}), list({})}, 0, 0, 1, 1});
    cases.push_back({"no lists", {}, 0, 0, 0, 0});
    for (case_t& c : cases) {
        std::vector<reach_t>& l = c.lists;
        EXPECT_EQ(largest_target_list(l.begin(), l.end()) - l.begin(), c.largest) << c.name;
        std::vector<const reach_t*> pointers;
        for (const reach_t& r : l) pointers.push_back(&r);
        EXPECT_EQ(largest_target_list(pointers.begin(), pointers.end()) - pointers.begin(), c.largest) << c.name;
        EXPECT_EQ(first_void_target_list(l) - l.begin(), c.first_void) << c.name;
        EXPECT_EQ(first_live_target_list(l) - l.begin(), c.first_live) << c.name;
        EXPECT_EQ(keep_live_target_lists(l) - l.begin(), c.kept) << c.name;
        for (ptrdiff_t i = 0; i < c.kept; ++i) EXPECT_TRUE(has_live_target(l[static_cast<size_t>(i)])) << c.name;
    }

    // Kept lists stay in their order.
    std::vector<reach_t> mixed{list({}), list({b}), list({nullptr}), list({a, p})};
    ASSERT_EQ(keep_live_target_lists(mixed) - mixed.begin(), 2);
    EXPECT_EQ(mixed[0].units.front(), b);
    EXPECT_EQ(mixed[1].units.front(), a);
}

TEST_F(ExecutorMakers, LastSubjectOfAStatesUnit) {
    const placed_t placed = fresh({"#######", "#P.E.E#", "#######"});
    const unit_ptr a = placed.enemies.at(0), b = placed.enemies.at(1), p = placed.players.at(0);
    std::deque<act::subject_t> subjects;
    for (const unit_ptr& u : {a, b, a}) emplace_subject(subjects, *u);
    const auto found = [&](const unit_ptr& u, std::deque<act::subject_t>& in) {
        return find_last_with_id(in.begin(), in.end(), *make_actor_state(u)) - in.begin();
    };
    struct case_t {
        const char* name;
        unit_ptr unit;
        ptrdiff_t at;
    };
    const case_t cases[] = {
        {"the newer of two subjects", a, 2},
        {"the only subject", b, 1},
        {"no subject: the range's first", p, 0},
        {"no unit: the range's first", nullptr, 0},
    };
    for (const case_t& c : cases) EXPECT_EQ(found(c.unit, subjects), c.at) << c.name;
    std::deque<act::subject_t> none;
    EXPECT_EQ(found(a, none), 0) << "an empty range answers its end";
}

TEST_F(ExecutorMakers, CloneCopiesTheIdentityPartAlone) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    const unit_ptr enemy = placed.enemies.at(0);
    act::subject_t subject(*enemy);
    subject.hidden = true;
    subject.level = 3;
    const std::shared_ptr<act::detail::pre_unit_t> copy = subject.clone();
    ASSERT_TRUE(copy);
    const act::detail::pre_unit_t& made = *copy;
    EXPECT_EQ(typeid(made), typeid(act::detail::pre_unit_t)) << "the identity part, not the whole subject";
    EXPECT_EQ(copy->unit_id, enemy->id());
    EXPECT_EQ(copy->type_id, subject.type_id);
    EXPECT_EQ(copy->flags, subject.flags);
    EXPECT_TRUE(copy->hidden);
    copy->hidden = false;
    EXPECT_TRUE(subject.hidden) << "a copy of its own";

    const auto list = make_unique_vector<int32_t>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

}  // namespace
}  // namespace executortest::executor_makers_test
