/*
 * Checks how an action's subjects are sorted into the multi-hit, override and downed lists, how
 * unit ids are gathered from chained move records, how the presentation serial wraps, and which
 * log line a downed unit gets. The list tests build an action by hand, call collect_lists() once
 * and then read lists that can point back into that action, so the action has to stay alive while
 * they are read. The presentation numbers and the btText table are shared state, so the tests that
 * use them reset them first.
 */
#include "battle/orders/act_downed.h"
#include "battle/orders/act_records.h"
#include "data/bt_text.h"
#include "support/battle_test_util.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace dunvel::battle::act {
namespace {

// Returns a reference into action.subjects that callers keep while adding more. The downed test
// compares &fell after three further additions, so growing the container must not move the
// subjects already in it.
subject_t& add_subject(action_t& action, uint32_t id) {
    subject_t& s = action.subjects.emplace_back();
    s.unit_id = id;
    // Unit 2 gets type 1002, which can be confused neither with its unit id nor with the 77 that
    // pushed() writes.
    s.type_id = static_cast<int32_t>(id) + 1000;
    s.new_area = rect_t{static_cast<int32_t>(id), 0, 1, 1};
    return s;
}

// The fixed type, reason, flags and area differ from what add_subject() sets, so a downed entry
// built from a move record can be told from one built from a subject.
std::unique_ptr<displace_t> pushed(uint32_t id, int32_t fall_state) {
    auto record = std::make_unique<displace_t>();
    record->unit_id = id;
    record->type_id = 77;
    record->fall_state = fall_state;
    record->fall_reason = 3;
    record->flags = 0x100;
    record->after = rect_t{9, 9, 1, 1};
    return record;
}

TEST(act_lists, AnActionWithoutSubjectsLeavesEveryListEmpty) {
    action_t action(nullptr);
    // The user has an id but no fall state, so it must not reach the downed list either.
    action.user.unit_id = 1;
    action.collect_lists();
    EXPECT_TRUE(action.multi_hit.empty());
    EXPECT_TRUE(action.overridden.empty());
    EXPECT_TRUE(action.downed.empty());
}

TEST(act_lists, SubjectsSortIntoMultiHitAndOverrideLists) {
    action_t action(nullptr);
    subject_t& twice = add_subject(action, 2);
    twice.hit_count = 2;
    twice.voice_override = 5;  // a multi-hit subject is not an override as well
    subject_t& excluded = add_subject(action, 3);
    excluded.hit_count = 3;
    // Three hits would qualify as multi-hit. The exclusion keeps the subject out, which lets its
    // voice override count instead.
    excluded.multi_hit_exclusion = true;
    excluded.voice_override = 6;
    subject_t& once = add_subject(action, 4);
    // One hit is below the multi-hit limit and no voice override is set, so this subject lands in
    // neither list.
    once.hit_count = 1;
    add_subject(action, 5).hit_count = 4;

    action.collect_lists();
    ASSERT_EQ(action.multi_hit.size(), 2u);
    EXPECT_EQ(action.multi_hit[0]->unit_id, 2u);
    EXPECT_EQ(action.multi_hit[1]->unit_id, 5u);
    ASSERT_EQ(action.overridden.size(), 1u);
    EXPECT_EQ(action.overridden[0]->unit_id, 3u);
}

TEST(act_lists, FallenCapturedPushedAndTheUserAreDownedInOrder) {
    action_t action(nullptr);
    action.user.unit_id = 1;
    action.user.fall_state = 1;

    subject_t& fell = add_subject(action, 2);
    fell.fall_state = 1;
    fell.fall_reason = 2;
    subject_t& caught = add_subject(action, 3);
    // A capture is enough to be downed, with no fall state set.
    caught.capture = 4;
    // Subject 4 stands but its pile-up pushed unit 20 down, and the crash
    // pushed unit 2 (already down) and unit 21 (still standing).
    subject_t& pusher = add_subject(action, 4);
    pusher.pileups = std::make_shared<pileup_t>();
    pusher.pileups->displacement = pushed(20, 1);
    // Unit 2 is already listed as a subject, so this record must not add a second entry. It marks
    // the existing one as moved.
    pusher.pileups->crash = pushed(2, 1);
    pusher.pileups->pileups = std::make_shared<pileup_t>();
    pusher.pileups->pileups->crash = pushed(21, 0);
    subject_t& mover = add_subject(action, 5);
    mover.displacement = pushed(5, 0);
    mover.fall_state = 1;  // fell after its own move

    action.collect_lists();
    // The five are units 2, 3 and 5 in subject order, then the pushed-only unit 20, then the user.
    // Units 4 and 21 still stand and are left out.
    ASSERT_EQ(action.downed.size(), 5u);
    EXPECT_EQ(action.downed[0].unit_id, 2u);
    EXPECT_EQ(action.downed[0].unit, &fell);
    // The reason is the subject's own 2, not the 3 carried by the crash record for the same unit.
    EXPECT_EQ(action.downed[0].reason, 2);
    EXPECT_TRUE(action.downed[0].moved);  // a crash moved it
    EXPECT_EQ(action.downed[1].unit_id, 3u);
    EXPECT_EQ(action.downed[1].capture, 4);
    EXPECT_FALSE(action.downed[1].moved);
    EXPECT_EQ(action.downed[2].unit_id, 5u);
    EXPECT_TRUE(action.downed[2].moved);  // its own move record
    // The pushed-only unit: no act unit, the record's data.
    EXPECT_EQ(action.downed[3].unit_id, 20u);
    EXPECT_EQ(action.downed[3].unit, nullptr);
    EXPECT_EQ(action.downed[3].type_id, 77);
    EXPECT_EQ(action.downed[3].area, (rect_t{9, 9, 1, 1}));
    EXPECT_EQ(action.downed[3].flags, 0x100u);
    EXPECT_EQ(action.downed[3].reason, 3);
    EXPECT_TRUE(action.downed[3].moved);
    EXPECT_EQ(action.downed[4].unit_id, 1u);
    EXPECT_EQ(action.downed[4].unit, &action.user);
}

TEST(act_lists, MoveRecordsCollectTheirIds) {
    std::set<uint32_t> ids;
    // A null record is accepted and adds nothing, so callers can pass an unset move without
    // checking.
    collect_moved_id(ids, nullptr);
    EXPECT_TRUE(ids.empty());
    subject_t s;
    s.displacement = pushed(7, 0);
    s.pileups = std::make_shared<pileup_t>();
    s.pileups->crash = pushed(8, 0);
    s.pileups->pileups = std::make_shared<pileup_t>();
    s.pileups->pileups->displacement = pushed(9, 0);
    // The walk takes the subject's own move, the crash and the nested pile-up. The fall state of 0
    // in these records does not keep their ids out.
    collect_moved_ids(ids, s);
    EXPECT_EQ(ids, (std::set<uint32_t>{7, 8, 9}));
}

TEST(act_numbers, ThePresentationSerialSkipsZeroWhenItWraps) {
    reset_presentation_numbers();
    EXPECT_EQ(next_presentation_serial(), 1u);
    presentation_serial() = 0xFFFFFFFEu;
    EXPECT_EQ(next_presentation_serial(), 0xFFFFFFFFu);
    // Adding one to 0xFFFFFFFF wraps to 0, the value a reset leaves behind, so the counter moves
    // on to 1.
    EXPECT_EQ(next_presentation_serial(), 1u);
    warp_counter() = 4;
    take_along_switch() = true;
    reset_presentation_numbers();
    EXPECT_EQ(warp_counter(), 0u);
    EXPECT_EQ(presentation_serial(), 0u);
    EXPECT_FALSE(take_along_switch());
}

TEST(act_lists, IsHookedFromHookStateTwo) {
    action_t action(nullptr);
    for (int32_t state : {0, 1, 2, 3}) {
        action.hook_state = state;
        EXPECT_EQ(action.is_hooked(), state >= 2) << state;
    }
}

class downed_text_test : public ::testing::Test {
protected:
    void SetUp() override {
        btText::reset();
        data.write("btText", battletest::document(R"({
            "1": {"21": "Slime", "10": "Hero"},
            "2": {"105": "<unit> retreats", "106": "<unit> broke", "107": "<unit> fell",
                  "141": "<unit> vanished", "244": "<unit> was felled by <str>"}})"));
    }
    // Runs before the data member is destroyed, so the loaded texts are dropped while their folder
    // still exists.
    void TearDown() override { btText::reset(); }

    testsupport::data_folder data;
};

TEST_F(downed_text_test, TheLineFollowsTheReasonAndTheInfoFlag) {
    std::array<uint8_t, info::unitinf_t::size> vanishing{};
    // This bit in the unit info outranks the reason: the last case has reason 2 and a culprit, yet
    // gets the vanished line.
    vanishing[0x46] = 0x02;
    const info::unitinf_t vanish_info(vanishing.data());

    struct case_t {
        int32_t reason;
        const info::unitinf_t* info;
        uint32_t culprit_flags;
        const char* text;
    } cases[] = {
        {0, nullptr, 0, "[ff8000]Slime[] fell"},
        {1, nullptr, 0, "[ff8000]Slime[] fell"},
        {3, nullptr, 0, "[ff8000]Slime[] broke"},
        {2, nullptr, 1, "[ff8000]Slime[] was felled by [80ffff]Hero[]"},
        {2, nullptr, 0x100, "[ff8000]Slime[] was felled by [ff8000]Hero[]"},
        {2, &vanish_info, 1, "[ff8000]Slime[] vanished"},
    };
    // Reasons 0 and 1 share text 107, 3 takes 106, and 2 takes 244 with the culprit's name. That
    // name's colour follows the culprit's flags: 1 gives 80ffff and 0x100 gives ff8000.
    for (const case_t& c : cases) {
        downed_t entry;
        entry.type_id = 21;
        entry.reason = c.reason;
        entry.info = c.info;
        EXPECT_EQ(downed_log_text(entry, {string_t("Hero"), c.culprit_flags}).str(), std::string(c.text))
            << c.reason;
    }
}

}  // namespace
}  // namespace dunvel::battle::act
