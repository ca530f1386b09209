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

// Builds the records the executor works with, compares their fields with the arguments, and runs
// the searches over target lists, subjects and flag words. Most tests lay a small text floor with
// fresh() and take their units from what it returns. The searches answer with iterators, so
// results are checked as offsets from the beginning. Ownership is part of what is tested: an
// action keeps its warp solver alive, a unit entry only refers to its units, and a step record
// shares the caller's pointer. The command counter outlives a test, so the one that sets it
// restores it.
class ExecutorMakers : public ExecutorFixture {};

TEST_F(ExecutorMakers, ActActionCarriesTheUserTheSerialAndTheReactionBit) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& player = *placed.players.at(0);
    const uint64_t serial = logic::command_serial();
    logic::command_serial() = 41;
    const info::skillinf_t record = skill(kProbe);
    // One variable drives the reaction flag, the turn wait and the hold value, so each pass
    // expects all three to be set or all three to be clear.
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
        // The second pass expects 41 as well: making an action stamps the current serial and must
        // not advance it.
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

    // Held by a base pointer, as the maker receives it, so the maker has to find the path of the
    // derived solver by itself.
    std::shared_ptr<warping_t> solver =
        std::make_shared<edge_warping_t>(warp_edge_t{3, 1, 6}, warp_edge_t{4, 1, 2}, nullptr, enemy);
    const auto made = make_act_action(*enemy, false, solver, false, 0, record);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->warp);
    const Interface::warp_t& warp = *made->warp;
    EXPECT_EQ(warp.actor_id, enemy->id());
    EXPECT_EQ(warp.player_id, player->id()) << "the current player when the action was made";
    EXPECT_TRUE(warp.ready);
    // A new warp record is ready at once but has serial 0 and no executor; neither is filled in by
    // the maker.
    EXPECT_EQ(warp.serial, 0u);
    EXPECT_TRUE(warp.executor.expired());
    ASSERT_TRUE(warp.source);
    // The cast is unchecked. It is right only while the source points at the path itself and not
    // at the solver around it, which the next check confirms by address.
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
    // The path is a member of the solver, so once the test lets go, the record's share is what
    // keeps the source from dangling.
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
        // The exact type is asserted through a reference to the object, because the unchecked cast
        // below is valid only for this type.
        ASSERT_EQ(typeid(a), typeid(auto_capture_t));
        EXPECT_EQ(static_cast<const auto_capture_t&>(a).attack, attack);
        EXPECT_EQ(a.record.action_kind(), 74);
        // Addresses are compared, not contents, so a second copy with equal bytes would fail.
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
    // One state was there and two units were given besides the null, so three: a null unit leaves
    // no placeholder behind.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]->raw, player.get()) << "appended after what was there";
    EXPECT_EQ(states[1]->raw, second.get());
    EXPECT_EQ(states[2]->raw, first.get());
}

TEST_F(ExecutorMakers, TargetListSearches) {
    const placed_t placed = fresh({"#######", "#P.E.E#", "#######"});
    const unit_ptr a = placed.enemies.at(0), b = placed.enemies.at(1), p = placed.players.at(0);
    const unit::rect_t at_b = b->cell_area();

    // The null comes first so that the search has to step over it, and it still counts in the
    // offset: b is at 2.
    const std::vector<unit_ptr> units{nullptr, a, b, p};
    EXPECT_EQ(first_overlapping_unit(units, at_b) - units.begin(), 2);
    EXPECT_EQ(first_overlapping_unit(units, unit::cell_square(2, 1, 1)), units.end()) << "an empty cell";
    const std::vector<unit_ptr> none{nullptr};
    EXPECT_EQ(first_overlapping_unit(none, at_b), none.end()) << "no unit at all";

    // Each list gets the same area, so the cases differ in nothing but their members.
    const auto list = [&](std::vector<unit_ptr> members) { return reach_t(at_b, std::move(members)); };
    struct case_t {
        const char* name;
        std::vector<reach_t> lists;
        // Expected offsets. Where nothing qualifies, the value equals the number of lists, meaning
        // the end.
        ptrdiff_t largest, first_void, first_live, kept;
    };
    std::vector<case_t> cases;
    // The sizes are 1, 3 and 3, and the earlier of the two equal lists is the largest. No list is
    // void, so that search ends at 3.
    cases.push_back({"two of three units", {list({a}), list({a, b, p}), list({p, b, a})}, 1, 3, 0, 3});
    // A null member counts towards the size but not towards being live. The sizes are 0, 1 and 1,
    // so the list holding only a null is the largest, and yet it is void.
    cases.push_back({"empty and void first", {list({}), list({nullptr}), list({b})}, 1, 0, 2, 1});
    cases.push_back({"live between voids", {list({nullptr, nullptr}), list({nullptr, a}), list({})}, 0, 0, 1, 1});
    cases.push_back({"no lists", {}, 0, 0, 0, 0});
    for (case_t& c : cases) {
        std::vector<reach_t>& l = c.lists;
        EXPECT_EQ(largest_target_list(l.begin(), l.end()) - l.begin(), c.largest) << c.name;
        // The same search must also work over pointers to lists and give the same offset as over
        // the lists themselves.
        std::vector<const reach_t*> pointers;
        for (const reach_t& r : l) pointers.push_back(&r);
        EXPECT_EQ(largest_target_list(pointers.begin(), pointers.end()) - pointers.begin(), c.largest) << c.name;
        EXPECT_EQ(first_void_target_list(l) - l.begin(), c.first_void) << c.name;
        EXPECT_EQ(first_live_target_list(l) - l.begin(), c.first_live) << c.name;
        // This comes last because it moves lists within the vector, while the checks above and the
        // collected pointers depend on the original arrangement.
        EXPECT_EQ(keep_live_target_lists(l) - l.begin(), c.kept) << c.name;
        // Only the part before the returned position is checked; what lies behind it is left open.
        for (ptrdiff_t i = 0; i < c.kept; ++i) EXPECT_TRUE(has_live_target(l[static_cast<size_t>(i)])) << c.name;
    }

    // Kept lists stay in their order.
    std::vector<reach_t> mixed{list({}), list({b}), list({nullptr}), list({a, p})};
    // The live lists stand at 1 and 3 and must end up at 0 and 1. The assertion also guards the
    // two accesses that follow.
    ASSERT_EQ(keep_live_target_lists(mixed) - mixed.begin(), 2);
    EXPECT_EQ(mixed[0].units.front(), b);
    EXPECT_EQ(mixed[1].units.front(), a);
}

TEST_F(ExecutorMakers, LastSubjectOfAStatesUnit) {
    const placed_t placed = fresh({"#######", "#P.E.E#", "#######"});
    const unit_ptr a = placed.enemies.at(0), b = placed.enemies.at(1), p = placed.players.at(0);
    std::deque<act::subject_t> subjects;
    // Unit a is entered twice, at 0 and 2, so a search from the front would give 0 where the last
    // match is 2.
    for (const unit_ptr& u : {a, b, a}) emplace_subject(subjects, *u);
    // A miss gives the first position and not the end, so offset 0 may be a match or a miss. A
    // caller that must know has to compare the id of what it got.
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
    // Set before cloning, so that the copy must take the subject's present value and cannot be
    // built anew from the unit.
    subject.hidden = true;
    subject.level = 3;
    const std::shared_ptr<act::detail::pre_unit_t> copy = subject.clone();
    ASSERT_TRUE(copy);
    const act::detail::pre_unit_t& made = *copy;
    // A full subject would also fit behind this pointer and pass the field checks, so only the
    // exact type shows that the rest was left out.
    EXPECT_EQ(typeid(made), typeid(act::detail::pre_unit_t)) << "the identity part, not the whole subject";
    EXPECT_EQ(copy->unit_id, enemy->id());
    EXPECT_EQ(copy->type_id, subject.type_id);
    EXPECT_EQ(copy->flags, subject.flags);
    EXPECT_TRUE(copy->hidden);
    copy->hidden = false;
    EXPECT_TRUE(subject.hidden) << "a copy of its own";

    const auto list = make_unique_vector<int32_t>();
    // An empty list is still an object: the maker returns a vector without elements, not a null
    // pointer.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
}

// The executor's small records, field by field, and its two little searches.
TEST_F(ExecutorMakers, SmallRecordsTakeTheirFieldsInTheirPlaces) {
    const placed_t placed = fresh({"######", "#P.EE#", "######"});
    const unit_ptr a = placed.enemies.at(0), b = placed.enemies.at(1);

    struct entry_case_t {
        const char* name;
        unit_entry_t made;
        unit_ptr first, second;
        int32_t value, count, third;
    };
    // The form with one unit puts it into both references, while the longest form keeps a null
    // second as null. Only that longest form sets the third number; the others leave it 0.
    const entry_case_t entries[] = {
        {"no arguments", make_unit_entry(), nullptr, nullptr, 0, 0, 0},
        {"value and count", make_unit_entry(7, -3), nullptr, nullptr, 7, -3, 0},
        {"one unit twice", make_unit_entry(a, 9, 2), a, a, 9, 2, 0},
        {"every field", make_unit_entry(a, b, -1, 4, 0x7FFFFFFF), a, b, -1, 4, 0x7FFFFFFF},
        {"every field, no second unit", make_unit_entry(b, nullptr, 0, 0, 5), b, nullptr, 0, 0, 5},
    };
    for (const entry_case_t& c : entries) {
        EXPECT_EQ(c.made.first.lock(), c.first) << c.name;
        EXPECT_EQ(c.made.second.lock(), c.second) << c.name;
        EXPECT_EQ(c.made.value, c.value) << c.name;
        EXPECT_EQ(c.made.count, c.count) << c.name;
        EXPECT_EQ(c.made.third, c.third) << c.name;
    }
    // The references are weak: an entry does not keep its unit alive.
    {
        const long before = a.use_count();
        const unit_entry_t kept = make_unit_entry(a, 1, 1);
        // The count would rise by one or two if the entry owned the unit, since this form stores
        // it twice.
        EXPECT_EQ(a.use_count(), before);
        EXPECT_FALSE(kept.first.expired());
    }

    // A link record filled over an old one: the pair form clears the byte.
    struct link_case_t {
        const char* name;
        bool triple;
        int32_t first, second;
        uint8_t flag;
        uint8_t expected_flag;
    };
    const link_case_t links[] = {
        {"pair", false, 3, -4, 0xFF, 0},
        {"triple", true, INT32_MIN, INT32_MAX, 0x81, 0x81},
        {"triple with a clear byte", true, 0, 1, 0, 0},
    };
    for (const link_case_t& c : links) {
        // The old values differ from the expected ones, so a field that is not written shows up.
        link_record_t record{11, 12, 0x5A};
        // The pair row's 0xFF is never passed on, and the record starts with 0x5A, so the expected
        // 0 can come only from pair_init writing it.
        if (c.triple) triple_init(record, c.first, c.second, c.flag);
        else pair_init(record, c.first, c.second);
        EXPECT_EQ(record.first, c.first) << c.name;
        EXPECT_EQ(record.second, c.second) << c.name;
        EXPECT_EQ(record.flag, c.expected_flag) << c.name;
    }

    // The two step records: the first keeps its three cells and a zero e,
    // the second repeats its second cell as the third and keeps the caller's e.
    const auto held = std::make_shared<int>(42);
    // The wide value does not fit into 32 bits, so a narrowing on the way into the record would be
    // noticed. No e is passed to this form.
    const step_record_t full =
        make_step_record(1, 2, {3, 4}, {5, 6}, {7, 8}, held, 9, 10, int64_t{0x123456789}, 0x20);
    const step_record_t repeated = make_step_record(-1, -2, {3, 4}, {5, 6}, held, 9, 10, int64_t{-5}, 77, 0x01);
    struct step_case_t {
        const char* name;
        // A reference, because a copied record would take another share of the held pointer and
        // upset the count checked after the loop.
        const step_record_t& made;
        int32_t a, b;
        horizontal_t<int32_t> first, second, third;
        int32_t c, d;
        int64_t wide;
        int32_t e;
        uint8_t flag;
    };
    const step_case_t steps[] = {
        {"three cells", full, 1, 2, {3, 4}, {5, 6}, {7, 8}, 9, 10, int64_t{0x123456789}, 0, 0x20},
        {"two cells", repeated, -1, -2, {3, 4}, {5, 6}, {5, 6}, 9, 10, int64_t{-5}, 77, 0x01},
    };
    for (const step_case_t& c : steps) {
        EXPECT_EQ(c.made.a, c.a) << c.name;
        EXPECT_EQ(c.made.b, c.b) << c.name;
        EXPECT_EQ(c.made.first.x, c.first.x) << c.name;
        EXPECT_EQ(c.made.first.y, c.first.y) << c.name;
        EXPECT_EQ(c.made.second.x, c.second.x) << c.name;
        EXPECT_EQ(c.made.second.y, c.second.y) << c.name;
        EXPECT_EQ(c.made.third.x, c.third.x) << c.name;
        EXPECT_EQ(c.made.third.y, c.third.y) << c.name;
        EXPECT_EQ(c.made.held, held) << c.name << ": the caller's pointer, shared";
        EXPECT_EQ(c.made.c, c.c) << c.name;
        EXPECT_EQ(c.made.d, c.d) << c.name;
        EXPECT_EQ(c.made.wide, c.wide) << c.name;
        EXPECT_EQ(c.made.e, c.e) << c.name;
        EXPECT_EQ(c.made.flag, c.flag) << c.name;
        EXPECT_EQ(c.made.closing, 0) << c.name;
    }
    // Three shares: the test's own pointer, the one in full and the one in repeated.
    EXPECT_EQ(held.use_count(), 3) << "each record holds one share";

    struct differ_case_t {
        int32_t a, b;
        bool differ;
    };
    // The pair INT32_MIN and INT32_MAX would overflow if the two were compared by subtracting; -1
    // and 1 differ only in sign.
    const differ_case_t differ[] = {{0, 0, false}, {1, 2, true}, {-1, -1, false}, {INT32_MIN, INT32_MAX, true},
                                    {-1, 1, true}};
    for (const differ_case_t& c : differ) EXPECT_EQ(not_equal(c.a, c.b), c.differ) << c.a << " " << c.b;

    // The first record whose flag word lacks bit 2 (0x04).
    const auto record = [](uint32_t flags) {
        auto made = std::make_shared<act::subject_t>();
        made->flags = flags;
        return made;
    };
    struct flag_case_t {
        const char* name;
        std::vector<std::shared_ptr<act::subject_t>> records;
        ptrdiff_t at;
    };
    // 0x0B is 1011 in binary, so bit 2 is clear although three other bits are set, and 0x403
    // qualifies in the same way. A null has to be skipped before its flags are read and does not
    // itself count as unflagged.
    const flag_case_t flagged[] = {
        {"the first lacks it", {record(0x00), record(0x04)}, 0},
        {"past two flagged", {record(0x04), record(0xFFFF), record(0x0B)}, 2},
        {"other bits do not count", {record(0x04 | 0x100), record(0x03 | 0x0400)}, 1},
        {"an empty pointer is passed over", {nullptr, record(0x04), record(0x01)}, 2},
        {"all flagged: the end", {record(0x04), record(0x0C)}, 2},
        {"no records: the end", {}, 0},
    };
    for (const flag_case_t& c : flagged)
        EXPECT_EQ(first_unflagged(c.records.begin(), c.records.end()) - c.records.begin(), c.at) << c.name;
    // The flags here are 0x04 and 0x0B, so the second one is found. The pointers only borrow; the
    // table above still owns the records.
    std::vector<const act::detail::pre_unit_t*> raw{flagged[1].records[0].get(), flagged[1].records[2].get()};
    EXPECT_EQ(first_unflagged(raw.begin(), raw.end()) - raw.begin(), 1) << "raw pointers to the identity part";
}

TEST_F(ExecutorMakers, FrontSuborderPlaysFirstAndTheOthersKeepTheirOrder) {
    fresh({"#####", "#P.E#", "#####"});
    act::action_t act(&battle());
    // The unit id serves as a label here, so that the order of the suborders can be read back.
    const auto log = [](uint32_t id) {
        auto made = std::make_unique<act::ignite_actor_t>();
        made->unit_id = id;
        return made;
    };
    act.push_suborder(log(1));
    act.push_suborder(log(2));
    // The act takes ownership, and the raw pointer that comes back only refers to the stored
    // suborder.
    act::suborder_t* front = act.push_suborder_front(log(3));
    ASSERT_EQ(act.suborders.size(), 3u);
    EXPECT_EQ(front, act.suborders[0].get()) << "the pusher hands back what it put in front";
    std::vector<uint32_t> order;
    // The unchecked cast holds because everything pushed in this test came from the helper above.
    for (const auto& so : act.suborders) order.push_back(static_cast<const act::ignite_actor_t&>(*so).unit_id);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 2}));

    EXPECT_EQ(act.push_suborder_front(nullptr), nullptr);
    EXPECT_EQ(act.suborders.size(), 3u) << "an empty pointer changes nothing";
    act.push_suborder_front(log(4));
    // Repeated pushes to the front stack up, the latest first: 4 now stands before 3.
    EXPECT_EQ(static_cast<const act::ignite_actor_t&>(*act.suborders[0]).unit_id, 4u);
    EXPECT_EQ(static_cast<const act::ignite_actor_t&>(*act.suborders[1]).unit_id, 3u);
}

}  // namespace
}  // namespace executortest::executor_makers_test
