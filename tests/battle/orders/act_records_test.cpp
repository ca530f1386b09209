// The act records made from battle units: the action record's maker, the
// unit copies with their moves and copies, the HP change sum, and the actor
// made where its unit stood.
#include "unit_kinds_fixture.h"

#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/system/system_turn.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace act_records_test {

using namespace unittest;
namespace act = dunvel::battle::act;
using dunvel::testing::recording_screen;

// The lowest int32_t, -2147483648, marks an area that was not taken from a unit, where 0 would
// look like a real cell.
constexpr int32_t kUnset = static_cast<int32_t>(0x80000000u);

class ActRecords : public KindFixture {
protected:
    // An 88-byte skill record with the given bytes set.
    info::skillinf_t skill_with(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        // Each call refills the same buffer, so a test must be done with one skill before it asks
        // for the next.
        skill_bytes.fill(0);
        for (const auto& [at, value] : bytes) skill_bytes[at] = value;
        return info::skillinf_t(skill_bytes.data());
    }
    // Kept in the fixture so that the bytes outlive the helper call that filled them.
    std::array<uint8_t, info::skillinf_t::size> skill_bytes{};
};

TEST_F(ActRecords, ActionWithoutPlayerHoldsUnsetSnapshotAndStillMakesItsWarp) {
    auto enemy = make_enemy();
    const act::user_t user(*enemy, false, false);
    const info::skillinf_t skill = skill_with({{0, 7}});
    // Passed by address, since a null pointer is also accepted by make_action(). The value is
    // copied into use_flags.
    const uint8_t flags = 0x03;
    auto source = std::make_shared<int>(1);
    auto action = act::make_action(user, true, source, &flags, &skill, 42);
    EXPECT_EQ(action->player.id, 0u);
    for (const int32_t v : {action->player.area.x0, action->player.area.z0, action->player.area.x1,
                            action->player.area.z1})
        EXPECT_EQ(v, kUnset);
    // Points into the action itself, so it is good just as long as this action lives.
    EXPECT_EQ(action->player_area, &action->player.area);
    ASSERT_TRUE(action->warp);
    // The warp depends on the source and not on the player: without a player it is still made,
    // with player id 0 and the enemy as its actor.
    EXPECT_EQ(action->warp->player_id, 0u);
    EXPECT_EQ(action->warp->actor_id, enemy->id());
    EXPECT_EQ(action->warp->source, source);
    EXPECT_TRUE(action->warp->ready);
    EXPECT_EQ(action->use_flags, 0x03);
    EXPECT_EQ(action->use_value, 42);
    EXPECT_TRUE(action->flagged);
    EXPECT_EQ(action->skill.id(), 7);
    // The skill is a copy of its own.
    skill_bytes[0] = 9;
    // The caller's buffer now says 9 while the action still says 7, so a caller may reuse its
    // bytes once the action is made.
    EXPECT_EQ(action->skill.id(), 7);
    EXPECT_EQ(action->start_area, enemy->cell_area());
    EXPECT_EQ(action->user.unit_id, enemy->id());
    EXPECT_EQ(action->hold_time, 0.0);
}

TEST_F(ActRecords, ActionTakesThePlayerAndLeavesWarpEmptyWithoutASource) {
    auto hero = make_player();
    // Moved before the action is made, so the snapshot has to hold the cell the player stands on
    // at that moment and not where it began.
    hero->move_to(3, 4);
    const act::user_t user(*hero, false, false);
    auto action = act::make_action(user, false, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(action->player.id, hero->id());
    EXPECT_EQ(action->player.area, hero->cell_area());
    // A null source means no warp, and a null skill pointer leaves the action's skill empty
    // instead of failing.
    EXPECT_FALSE(action->warp);
    EXPECT_FALSE(action->skill);
    EXPECT_EQ(action->frame_camera, 1);
    EXPECT_EQ(action->command_serial, battle::command_serial());
}

// Both cases expect 1: in the first the skill bits are clear, and in the second they are set but
// the player lacks passive 29.
TEST_F(ActRecords, FramingNeedsTheSkillBitsTheSideAndPassive29) {
    auto hero = make_player();
    const act::user_t user(*hero, false, false);
    // Framing bits clear: the camera frames whatever the player holds.
    const info::skillinf_t clear = skill_with({});
    EXPECT_EQ(act::make_action(user, false, nullptr, nullptr, &clear, 0)->frame_camera, 1);
    // Bits set but no passive 29: still framed.
    const info::skillinf_t framing = skill_with({{86, 0x02}});
    EXPECT_EQ(act::make_action(user, false, nullptr, nullptr, &framing, 0)->frame_camera, 1);
}

TEST_F(ActRecords, ListenersHearOfActionsWhoseSkillAsks) {
    auto hero = make_player();
    int heard = 0;
    // Listeners are called inside make_action(), so the count has changed by the time it returns,
    // even though the action itself is dropped at once.
    battle().presentation.action_listeners.push_back([&](act::action_t&) { ++heard; });
    const act::user_t user(*hero, false, false);
    const info::skillinf_t quiet = skill_with({});
    (void)act::make_action(user, false, nullptr, nullptr, &quiet, 0);
    EXPECT_EQ(heard, 0);
    const info::skillinf_t asking = skill_with({{81, 0x10}});
    (void)act::make_action(user, false, nullptr, nullptr, &asking, 0);
    EXPECT_EQ(heard, 1);
    // The listener holds a reference to the local counter, so it must be gone before the test
    // returns.
    battle().presentation.action_listeners.clear();
}

TEST_F(ActRecords, UserCopiesAndDetails) {
    auto hero = make_player();
    const act::user_t plain(*hero, true, false);
    EXPECT_TRUE(plain.turn_wait);
    EXPECT_FALSE(plain.condition_change);
    EXPECT_TRUE(plain.conditions.empty());
    EXPECT_TRUE(plain.conditions_b.empty());
    EXPECT_EQ(plain.system, &battle());
    EXPECT_EQ(plain.direction, hero->dir());
    // The back pointer names the record's own subject_t part. It must never be copied along with
    // the other fields, or a copy would point at its source.
    EXPECT_EQ(plain.owner, static_cast<const act::subject_t*>(&plain));

    // A copy shares the HP record and takes the copied vectors.
    act::user_t first(*hero, false, false);
    battle::logic::add_hp_ex(first, -3.0, 10.0, 7.0, 10.0, false);
    first.voices = {4, 5};
    const act::user_t copy(first);
    EXPECT_EQ(copy.hp, first.hp);
    // The HP record is shared and not cloned: a later HP change made through either user shows in
    // both.
    EXPECT_EQ(first.hp.use_count(), 2);
    EXPECT_EQ(copy.voices, first.voices);
    EXPECT_EQ(copy.unit_id, first.unit_id);
    EXPECT_EQ(copy.owner, static_cast<const act::subject_t*>(&copy));
}

TEST_F(ActRecords, HpChangesSumIntoOneRecord) {
    act::unit_t unit;
    battle::logic::add_hp_ex(unit, -2.0, 20.0, 18.0, 20.0, false);
    ASSERT_TRUE(unit.hp);
    EXPECT_EQ(unit.hp->change, -2.0);
    EXPECT_EQ(unit.hp->before, 20.0);
    battle::logic::add_hp_ex(unit, -3.0, 18.0, 15.0, 20.0, false);
    battle::logic::add_hp_ex(unit, 1.0, 15.0, 16.0, 20.0, true);
    // The changes add up, -2 - 3 + 1 = -4, while before keeps the first value and after takes the
    // latest. The record thus spans the whole run from 20 to 16.
    EXPECT_EQ(unit.hp->change, -4.0);
    EXPECT_EQ(unit.hp->before, 20.0);
    EXPECT_EQ(unit.hp->after, 16.0);
    // Set by the true passed with the third change.
    EXPECT_TRUE(unit.hp->pinch);
    // A NaN first value takes the next one.
    unit.hp->before = std::numeric_limits<double>::quiet_NaN();
    // NaN stands for a value not yet known, so this call fills it with its own 16 instead of
    // keeping it as it would a real first value.
    battle::logic::add_hp_ex(unit, -1.0, 16.0, 15.0, 20.0, false);
    EXPECT_EQ(unit.hp->before, 16.0);
}

TEST_F(ActRecords, MovesLeaveValidSourcesAndSubjectsKeepTheirBackPointers) {
    auto enemy = make_enemy();
    act::pre_unit_t source(*enemy);
    EXPECT_EQ(source.unit_id, enemy->id());
    EXPECT_EQ(source.area, enemy->cell_area());
    EXPECT_EQ(source.new_area, enemy->cell_area());
    source.voices = {1};
    source.speakers = {2, 3};
    // Moving must leave the source empty and usable, not merely destructible. The checks and the
    // insert below rely on that.
    act::pre_unit_t moved(std::move(source));
    EXPECT_EQ(moved.speakers.size(), 2u);
    EXPECT_TRUE(source.speakers.empty());  // NOLINT(bugprone-use-after-move): the source stays valid
    EXPECT_TRUE(source.voices.empty());     // NOLINT(bugprone-use-after-move)
    source.speakers.insert(9);              // NOLINT(bugprone-use-after-move)

    std::vector<act::subject_t> subjects;
    // Fifty additions make the vector reallocate several times, and each time the earlier subjects
    // move to new addresses. Their owner pointers must be set again on every move, or they would
    // point into freed memory.
    for (int i = 0; i < 50; ++i) {
        subjects.emplace_back(*enemy);
        subjects.back().hit_count = i;
    }
    for (size_t i = 0; i < subjects.size(); ++i) {
        EXPECT_EQ(subjects[i].owner, &subjects[i]) << i;
        EXPECT_EQ(subjects[i].hit_count, static_cast<int32_t>(i));
    }

    const int32_t voice = 12;
    auto pileup = act::make_pileup(*enemy, {1, 1, 2, 2}, {2, 2, 3, 3}, &voice, 4);
    EXPECT_EQ(pileup->owner, pileup.get());
    EXPECT_EQ(pileup->voices, std::vector<int32_t>{12});
    EXPECT_EQ(pileup->result_kind, 4);
    EXPECT_EQ(pileup->new_area, (unit::rect_t{2, 2, 3, 3}));
    // The two areas differ, yet has_move() is false: it does not go by the areas, and no move
    // record has been attached.
    EXPECT_FALSE(pileup->has_move());
}

TEST_F(ActRecords, ActorIsMadeWhereTheUnitStoodAndTheUnitIsPutBack) {
    auto screen = std::make_shared<recording_screen>();
    battle().presentation.screen = screen;
    auto enemy = make_enemy();
    enemy->move_to(2, 3);
    enemy->set_dir(6);
    // The order records the cell and direction when it is built, so it has to be made before the
    // unit moves on.
    auto order = std::make_shared<act::add_unit_actor_t>(0u, std::shared_ptr<unit::unit_t>(enemy));
    enemy->move_to(7, 8);
    enemy->set_dir(1);
    const unit::rect_t moved_area = enemy->cell_area();

    // Playing the order makes the actor at the recorded (2, 3) facing 6, although the unit now
    // stands at (7, 8) facing 1. The unit is set back to the recorded spot for the creation and
    // then returned to where it was.
    act::play_orders(*screen, {order});
    ASSERT_TRUE(screen->run());
    ASSERT_EQ(screen->created.size(), 1u);
    EXPECT_EQ(screen->created[0].x, 2);
    EXPECT_EQ(screen->created[0].y, 3);
    EXPECT_EQ(screen->created[0].dir, 6);
    EXPECT_EQ(enemy->cell_area(), moved_area);
    EXPECT_EQ(enemy->dir(), 1);

    // A creation that throws puts the unit back too.
    const act::base_add_unit_actor_t recorded(enemy);
    // Moved again after recording, so the recorded cell (7, 8) and the current one (0, 0) can be
    // told apart inside the callback and after it.
    enemy->move_to(0, 0);
    enemy->set_dir(3);
    unit::rect_t seen{};
    EXPECT_THROW((void)recorded.create_at_recorded([&](unit::unit_t& u) {
        seen = u.cell_area();
        throw std::runtime_error("no actor");
    }),
                 std::runtime_error);
    // The callback saw the recorded column 7, and afterwards the unit is at 0 again. The restore
    // therefore has to run during stack unwinding too, not just on a normal return.
    EXPECT_EQ(seen.x0, 7);
    EXPECT_EQ(enemy->cell_area().x0, 0);
    EXPECT_EQ(enemy->dir(), 3);

    // A unit that is gone makes nothing.
    std::weak_ptr<unit::unit_t> gone;
    // An expired unit must be noticed before the callback is called, since that callback fails the
    // test if it runs. The false result tells the caller that no actor was made.
    act::base_add_unit_actor_t none;
    none.unit = gone;
    EXPECT_FALSE(none.create_at_recorded([](unit::unit_t&) { ADD_FAILURE(); }));
    // The battle shares ownership of the screen, so it is released here and does not stay in use
    // after this test.
    battle().presentation.screen.reset();
}

TEST_F(ActRecords, ParticipantsFromSubjectsTheUserAndUnitEntries) {
    auto enemy = make_enemy();
    act::subject_t subject(*enemy);
    subject.fall_state = 1;
    subject.fall_reason = 2;
    subject.capture = 3;
    const act::participant_t plain = act::make_participant(subject, false);
    EXPECT_EQ(plain.from, &subject);
    EXPECT_EQ(plain.unit_id, enemy->id());
    EXPECT_EQ(plain.kind, enemy->info().id());
    EXPECT_EQ(plain.side, enemy->type());
    // The three values are the fall state, the fall reason and the capture, in that order.
    EXPECT_EQ(plain.values[0], 1);
    EXPECT_EQ(plain.values[1], 2);
    EXPECT_EQ(plain.values[2], 3);
    EXPECT_FALSE(plain.flag);
    EXPECT_TRUE(act::make_participant(subject, true).flag);
    // A move record sets the flag by itself, even when the caller passes false.
    subject.displacement = std::make_unique<act::displace_t>();
    EXPECT_TRUE(act::make_participant(subject, false).flag);

    act::user_t user(*enemy, false, false);
    user.culprit = enemy;
    const act::participant_t of_user = act::make_participant(user);
    EXPECT_FALSE(of_user.flag);
    // The culprit is held as an untyped shared pointer, so the comparison casts the enemy the same
    // way before checking for the same object.
    EXPECT_EQ(of_user.held, std::static_pointer_cast<void>(std::shared_ptr<unit::unit_t>(enemy)));

    act::unit_entry_t entry;
    entry.unit_id = 77;
    entry.first = 4;
    entry.second = 5;
    const act::participant_t of_entry = act::make_participant(entry);
    // An entry has no act record behind it, so from is null. Its flag is set without being asked
    // for, and the third value stays 0 because an entry supplies just two.
    EXPECT_EQ(of_entry.from, nullptr);
    EXPECT_TRUE(of_entry.flag);
    EXPECT_EQ(of_entry.values[0], 4);
    EXPECT_EQ(of_entry.values[1], 5);
    EXPECT_EQ(of_entry.values[2], 0);
}

}  // namespace
