// The unit controllers: their saved records (written, read and written again
// alike; truncated and mistyped records; the reload advance), the memory of
// entered cells, the memory inversion, the step reactions and the unit kind
// pick.
#include "rule_fixture.h"

#include "battle/exec/controller_rules.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/stratum_map.h"
#include "engine/hook_slot.h"
#include "klib/kdl_dump.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

namespace {

using namespace ruletest;

constexpr uint32_t kPlayerType = 0x01, kValetType = 0x02, kEnemySideType = 0x100;
using dunvel::stratum::implement_t;

// At time 0 a restored controller's random streams are not advanced, which is what lets the tests
// compare saved bytes before and after. Tests of the reload advance set another time.
double g_now = 0.0;
double fake_clock() { return g_now; }

class Controllers : public RuleFixture {
protected:
    void SetUp() override {
        RuleFixture::SetUp();
        // The hook goes in after the base fixture is ready and comes out before the base is torn
        // down. Without it a restore would read the real clock and the stream states would differ
        // from run to run.
        controller_clock_hook.emplace(&set_controller_clock, &fake_clock);
        g_now = 0.0;
        // Keyed streams outlive a single test, so they are dropped at both ends to give each test
        // freshly seeded ones.
        clear_keyed_streams();
    }
    void TearDown() override {
        controller_clock_hook.reset();
        clear_keyed_streams();
        RuleFixture::TearDown();
    }
    // The bytes come only from finish(), after save() has put the controller's items into the list
    // document. Comparing two such byte vectors compares whole records.
    template <class C> static std::vector<uint8_t> record_of(const C& controller) {
        kdl::writer_t doc = kdl::writer_t::new_list_document();
        controller.save(doc);
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        return bytes;
    }
    // Turning each item into text lets a test compare records position by position, and the same
    // texts can be joined into a new document. A root that is no list gives an empty result.
    static std::vector<std::string> items_of(const std::vector<uint8_t>& bytes) {
        const kdl::node_t root = read_back(bytes);
        std::vector<std::string> out;
        if (!root.list()) return out;
        for (const kdl::node_t& item : *root.list()) {
            std::ostringstream s;
            kdl::dump(s, item);
            out.push_back(s.str());
        }
        return out;
    }
    static std::string joined_prefix(const std::vector<std::string>& items, size_t n) {
        std::string json = "[";
        // The comma goes before every item but the first: n = 0 gives [], and n = 2 gives the
        // first two items between the brackets.
        for (size_t i = 0; i < n; ++i) json += (i ? "," : "") + items[i];
        return json + "]";
    }
    void floor(const testsupport::ascii_rows& rows) {
        battle().floor_map->map = std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
    }

    // Held as an optional so that SetUp and TearDown decide when the hook is active, not the
    // lifetime of the fixture object.
    std::optional<dunvel::scoped_hook> controller_clock_hook;
};

// An NPC controller with every saved field away from its default.
std::shared_ptr<ai_t> busy_ai() {
    auto ai = std::make_shared<ai_t>();
    ai->trail_changed = true;
    ai->rest = -3;
    ai->acted = ai->passed = ai->moved = ai->newcomer = ai->woken = ai->has_stolen = ai->hugged = true;
    ai->summoned = ai->turn_passed = ai->hidden = ai->skill_filter_on = true;
    ai->goal = -1;
    ai->rng.set_state(11);
    ai->target_rng.set_state(12);
    ai->action_rng.set_state(13);
    // This state is above the largest signed 64-bit number, so a save that went through a signed
    // or a shorter type would not bring it back.
    ai->skill_rng.set_state(0xFFFFFFFFFFFFFFF0ull);
    ai->attack_rng = std::make_unique<Xorshift::xorshift_t<64>>(15);
    ai->own_rng = std::make_shared<Xorshift::xorshift_t<64>>(16);
    ai->exit_memory = {7, -1, 9};
    ai->trail = {-1, 4};
    ai->last_skill = 0x22000101;
    ai->special_lists = std::make_unique<ai_t::special_lists_t>();
    ai->special_lists->first = {5, 6};
    ai->route_steps = 99;
    ai->awareness = 2;
    ai->pursuit = 4;
    ai->wander = -6;
    ai->hits_taken = 0x7FFFFFFF;
    ai->retreat = 10;
    // Restoring keeps only the sign of the contact and makes its size 2, so a value of 1 would
    // come back as 2 and the records would not match.
    ai->object_contact = 2;
    ai->type_pick = std::make_unique<unit_type_pick_t>();
    ai->type_pick->state = 77;
    ai->type_pick->id = 61;
    ai->hug_turns = 12;
    ai->combine_id = -1;
    ai->combine_turn = -1;
    ai->warp_counter_a = -1;
    ai->warp_counter_b = 8;
    ai->valet_state = 3;
    ai->visit_list = {1, 2};
    ai->trail_reset_turn = 5;
    ai->trail_reset_at = -32768;
    ai->anchor_cell = -1;
    ai->trap_serial = 2;
    ai->summon_serial = 3;
    ai->skill_filter = {4, 9};
    ai->attacked_by = 0x80000001u;
    ai->last_back_step = 6;
    ai->held_turn = -2;
    ai->held_direction = 7;
    return ai;
}

TEST_F(Controllers, RecordsReadBackAlike) {
    auto pc = std::make_shared<pc_t>();
    pc->trail_changed = pc->quick_phase = pc->turn_passed = true;
    pc->rest = 4;
    pc->trail = {3, -1};
    pc->last_exit_cell = -1;
    pc->trail_reset_turn = -1;
    pc->trail_reset_at = -32768;
    const std::vector<uint8_t> pc_bytes = record_of(*pc);
    const std::vector<std::string> pc_items = items_of(pc_bytes);
    ASSERT_EQ(pc_items.size(), 11u);
    // The cell -1 is written as its 32-bit unsigned pattern, 2^32 - 1 = 4294967295, and has to
    // turn back into -1 on reading.
    EXPECT_EQ(pc_items[6], "4294967295") << "-1 as an unsigned item";
    EXPECT_EQ(pc_items[7], "null") << "no generator";
    EXPECT_EQ(record_of(*restore_pc(read_back(pc_bytes))), pc_bytes);

    const auto ai = busy_ai();
    const std::vector<uint8_t> ai_bytes = record_of(*ai);
    ASSERT_EQ(items_of(ai_bytes).size(), 50u);
    // A field that was written but not read back would return with its default. As busy_ai() moves
    // the saved fields off their defaults, the second record would then differ.
    EXPECT_EQ(record_of(*restore_ai(read_back(ai_bytes))), ai_bytes);

    // These four parts are optional. A missing one must be written as an item of its own, because
    // the reader goes by position and a gap would shift what follows.
    ai->attack_rng.reset();
    ai->own_rng.reset();
    ai->special_lists.reset();
    ai->type_pick.reset();
    const std::vector<uint8_t> bare = record_of(*ai);
    const std::vector<std::string> bare_items = items_of(bare);
    EXPECT_EQ(bare_items[11], "null");
    EXPECT_EQ(bare_items[32], "null");
    const auto back = restore_ai(read_back(bare));
    EXPECT_FALSE(back->attack_rng);
    EXPECT_FALSE(back->own_rng);
    EXPECT_EQ(record_of(*back), bare);
}

TEST_F(Controllers, ContactAfterLoading) {
    auto pc = std::make_shared<pc_t>();
    pc->object_contact = 1;
    EXPECT_EQ(restore_pc(read_back(record_of(*pc)))->object_contact, 0) << "written, never read back";
    // The sign survives and the size becomes 2: 1 and 7 both give 2, and -1 gives -2, while 0
    // stays 0.
    for (const auto& [saved, restored] : std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {-1, -2}, {0, 0}, {7, 2}}) {
        ai_t ai;
        ai.object_contact = saved;
        EXPECT_EQ(restore_ai(read_back(record_of(ai)))->object_contact, restored) << saved;
    }
}

TEST_F(Controllers, TruncatedRecordsKeepDefaultsBehind) {
    const std::vector<std::string> full = items_of(record_of(*busy_ai()));
    const std::vector<std::string> defaults = items_of(record_of(ai_t{}));
    // Every length is tried, from an empty list to the full record. Items before the cut must be
    // the saved ones and those behind it the defaults, so a short record is still usable.
    for (size_t n = 0; n <= full.size(); ++n) {
        const auto back = restore_ai(read_back(datatest::document(joined_prefix(full, n))));
        const std::vector<std::string> items = items_of(record_of(*back));
        for (size_t i = 0; i < full.size(); ++i)
            EXPECT_EQ(items[i], i < n ? full[i] : defaults[i]) << n << " items, item " << i + 1;
    }

    auto pc = std::make_shared<pc_t>();
    pc->trail = {3};
    pc->rest = 2;
    pc->last_exit_cell = 17;
    // The stream is given so that its item differs from the default null. The contact is left
    // alone, since a restore would not bring it back.
    pc->own_rng = std::make_shared<Xorshift::xorshift_t<64>>(5);
    const std::vector<std::string> pc_full = items_of(record_of(*pc));
    const std::vector<std::string> pc_defaults = items_of(record_of(pc_t{}));
    for (size_t n = 0; n <= pc_full.size(); ++n) {
        const auto back = restore_pc(read_back(datatest::document(joined_prefix(pc_full, n))));
        const std::vector<std::string> items = items_of(record_of(*back));
        for (size_t i = 0; i < pc_full.size(); ++i)
            EXPECT_EQ(items[i], i < n ? pc_full[i] : pc_defaults[i]) << n << " items, item " << i + 1;
    }
}

TEST_F(Controllers, MistypedItemsAndOtherVersions) {
    // Wrong kinds keep their defaults; numeric texts count where allowed.
    const auto ai = restore_ai(read_back(datatest::document(
        R"([1, "yes", "5", 1, 0, "12", "x", 3.5, [1, "a", 2], 7, 8, "bad"])")));
    EXPECT_FALSE(ai->trail_changed) << "a text is no truth value";
    EXPECT_EQ(ai->rest, 0) << "rest takes no text";
    EXPECT_TRUE(ai->acted) << "an integer as a truth value";
    EXPECT_EQ(ai->goal, 12) << "the goal takes a numeric text";
    EXPECT_EQ(ai->rng.state(), kFallbackStreamState) << "an unreadable stream";
    EXPECT_EQ(ai->target_rng.state(), kFallbackStreamState) << "a real is no stream state";
    // An unreadable element becomes -1 and is not dropped, so the 2 stays in third place.
    EXPECT_EQ(ai->exit_memory, (std::deque<int32_t>{1, -1, 2}));
    EXPECT_TRUE(ai->trail.empty()) << "not a list";
    EXPECT_FALSE(ai->attack_rng) << "an unreadable optional stream is removed";

    // At 100.0 an accepted record would move rng on by 1000 % 13 = 12 steps, so the unchanged
    // fallback state shows that nothing was advanced.
    g_now = 100.0;
    const auto other = restore_ai(read_back(datatest::document(R"([2, true, 5])")));
    EXPECT_FALSE(other->trail_changed);
    EXPECT_EQ(other->rest, 0);
    EXPECT_EQ(other->rng.state(), kFallbackStreamState) << "no advance for another version";
    EXPECT_EQ(restore_pc(read_back(datatest::document(R"(["1", true])")))->trail_changed, false)
        << "the version must be the integer 1";
}

TEST_F(Controllers, ReadingTruthValuesOneByOne) {
    // 4294967296 is 2^32, the first value that no longer fits into 4 bytes.
    const std::vector<uint8_t> bytes = datatest::document(R"([true, "text", 0, 4294967296])");
    const kdl::node_t list = read_back(bytes);
    const kdl::node_t* cursor = list.list()->begin();
    const kdl::node_t* end = list.list()->end();
    EXPECT_TRUE(kdl_read_bool_or(cursor, end, false));
    // The default passed is the opposite of what a wrong reading would give: with false here, a
    // text taken as false could not be told from the default.
    EXPECT_TRUE(kdl_read_bool_or(cursor, end, true)) << "a text gives the default";
    EXPECT_EQ(cursor, list.list()->begin() + 2) << "and is passed";
    EXPECT_FALSE(kdl_read_bool_or(cursor, end, true));
    EXPECT_TRUE(kdl_read_bool_or(cursor, end, true)) << "an 8-byte integer is no truth value";
    // With nothing left to read the default is returned and the cursor must not move, or it would
    // run past the end.
    EXPECT_FALSE(kdl_read_bool_or(cursor, end, false));
    EXPECT_EQ(cursor, end) << "an exhausted list stays exhausted";
}

TEST_F(Controllers, ReloadAdvanceFollowsTheClock) {
    const auto ai = busy_ai();
    const std::vector<uint8_t> bytes = record_of(*ai);
    g_now = 12.34;  // n = 123
    const auto back = restore_ai(read_back(bytes));
    // The expected state comes from a new generator, stepped on from the saved state.
    const auto advanced = [](uint64_t state, uint64_t steps) { return Xorshift::xorshift_t<64>(state).discard(steps).state(); };
    // The time counts in tenths, 12.34 giving 123, and each stream has its own divisor: 6 steps
    // here, then 9, 8, 7 and 2 for the attack stream. Different divisors keep the streams from
    // moving in step.
    EXPECT_EQ(back->rng.state(), advanced(11, 123 % 13));
    EXPECT_EQ(back->target_rng.state(), advanced(12, 123 % 19));
    EXPECT_EQ(back->action_rng.state(), advanced(13, 123 % 23));
    EXPECT_EQ(back->skill_rng.state(), advanced(0xFFFFFFFFFFFFFFF0ull, 123 % 29));
    EXPECT_EQ(back->attack_rng->state(), advanced(15, 123 % 11));
    EXPECT_EQ(back->own_rng->state(), 16u) << "the own stream is not advanced";
}

TEST_F(Controllers, RestoredUnitsGetTheirControllers) {
    auto enemy = make_enemy();
    enemy->ai().hits_taken = 5;
    enemy->pc().rest = 3;
    const std::vector<uint8_t> bytes = saved_map(*enemy);
    // Only the low 24 bits of the id are passed to the restore.
    uint32_t id = enemy->id() & 0xFFFFFFu;
    const auto back = restore_unit(&battle(), id, enemy->origin_info(), read_back(bytes));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->ai_controller());
    ASSERT_TRUE(back->player_controller());
    EXPECT_EQ(back->ai().hits_taken, 5);
    EXPECT_EQ(back->pc().rest, 3);
}

TEST_F(Controllers, StreamsOfANewController) {
    auto enemy = make_enemy();
    // The state has to be set before the first ai() call, because that call makes the controller
    // and takes its streams from here.
    enemy->seeds().set_state(0x1234);
    Xorshift::xorshift_t<64> seed(0x1234);
    const ai_t& ai = enemy->ai();
    EXPECT_EQ(ai.rng.state(), 0x1234u);
    // discard() moves the same seed on each time, so the order of these lines matters: target_rng
    // is one step from the start, action_rng two and skill_rng three.
    EXPECT_EQ(ai.target_rng.state(), seed.discard(1).state());
    EXPECT_EQ(ai.action_rng.state(), seed.discard(1).state());
    EXPECT_EQ(ai.skill_rng.state(), seed.discard(1).state());
    EXPECT_EQ(&enemy->ai(), &ai) << "made once";
}

TEST_F(Controllers, NotingCells) {
    // A new cell goes to the front. One already in front changes nothing, one further back moves
    // forward as in 4 5 6 to 6 4 5, and a front of -1 is replaced. A -1 is noted only in an empty
    // list. Beyond the limit the oldest cell at the back is dropped.
    const struct {
        std::deque<int32_t> before;
        int32_t cell;
        size_t limit;
        std::deque<int32_t> after;
    } cases[] = {
        {{}, 4, 8, {4}},
        {{}, -1, 8, {-1}},
        {{4, 5}, 4, 8, {4, 5}},
        {{4, 5}, -1, 8, {4, 5}},
        {{-1, 5}, 6, 8, {6, 5}},
        {{4, 5, 6}, 6, 8, {6, 4, 5}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 9, 8, {9, 1, 2, 3, 4, 5, 6, 7}},
        {{1, 2, 3, 4, 5}, 9, 5, {9, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::deque<int32_t> cells = c.before;
        note_room_entry(cells, c.cell, c.limit);
        EXPECT_EQ(cells, c.after) << c.cell;
    }
}

TEST_F(Controllers, InvertedMemory) {
    floor({
        "#######",
        "#00#11#",
        "#00a.b1",
        "#######",
    });
    const implement_t& map = *battle().floor_map->map;
    ai_t ai;
    const int32_t w = static_cast<int32_t>(map.width());
    // The floor is 7 wide, so these are the cells 8 and 16.
    ai.trail = {1 + 1 * w, 2 + 2 * w};  // two of the neighbours of (1, 2)
    ai.goal = 5;
    invert_memory(ai, map, {1, 2});
    // Neighbours of (1, 2) in direction order: N (1,1) is in the trail, NE (2,1), E (2,2) is in it, SE, S, SW, W, NW.
    EXPECT_EQ(ai.trail, (std::deque<int32_t>{2 + 1 * w, 2 + 3 * w, 1 + 3 * w, 0 + 3 * w, 0 + 2 * w, 0 + 1 * w}));
    EXPECT_EQ(ai.goal, -1);
    std::deque<int32_t> exits;
    for (uint32_t room = 0; room < map.room_count(); ++room)
        for (const int32_t n : map.room_exits(room)) exits.push_back(n);
    EXPECT_EQ(ai.exit_memory, exits) << "every exit that was not remembered";

    ai_t edge;
    invert_memory(edge, map, {0, 0});
    // From the corner (0, 0) only E, SE and S lie on the floor. The other five neighbours each add
    // their own -1.
    EXPECT_EQ(std::count(edge.trail.begin(), edge.trail.end(), -1), 5) << "off-floor neighbours stay as -1";
}

TEST_F(Controllers, WakingTouchesEnemiesOnly) {
    auto enemy = make_enemy();
    auto valet = make_valet();
    battle().units[static_cast<int32_t>(enemy->id())] = enemy;
    battle().units[static_cast<int32_t>(valet->id())] = valet;
    wake_all_enemies(units_of(battle()));
    EXPECT_TRUE(enemy->ai().woken);
    // The valet may have no AI controller at all, so the pointer is tested before the flag.
    EXPECT_FALSE(valet->ai_controller() && valet->ai_controller()->woken);
}

TEST_F(Controllers, AwayDirection) {
    const auto r = [](int x, int y, int s = 1) { return unit::rect_t{x, y, x + s, y + s}; };
    EXPECT_EQ(away_direction(r(3, 3), r(3, 2)), 4) << "away from a unit to the north is south";
    // Directions count clockwise from north as 0. A unit at (4, 4) is to the south-east of (3, 3),
    // direction 3, and the opposite is 7, north-west.
    EXPECT_EQ(away_direction(r(3, 3), r(4, 4)), 7);
    // Without a difference between the centres there is no direction to take, and -1 says so.
    EXPECT_EQ(away_direction(r(3, 3, 2), r(3, 3, 2)), -1) << "the same centre";
}

// ---- Step reactions and the kind pick --------------------------------------------------

class StepReactions : public Controllers {
protected:
    void SetUp() override {
        Controllers::SetUp();
        // Kind 157 feeds the side step and 158 the back step, each with its rate in the 1.0
        // column. Kind 84 gives a range of unit kinds, and kind 32 puts an id on a unit. The two
        // rows of 0x30000031 differ in rate alone, to show which one counts.
        data.write("btPassive", datatest::fld_file(rule_passives() + R"(
0x30000030 1     0        157   0           0      0     1.0  0    0    0
0x30000031 1     0        158   0x24000002  0      0     0.5  0    0    0
0x30000031 1     0        158   0x24000002  0      0     0.25 0    0    0
0x30000032 1     0        84    40          44     0     0    0    0    0
0x30000033 1     0        84    1000        1010   0     0    0    0    0
0x30000034 1     0        157   0           0      0     0.5  0    0    0
0x30000035 1     0        32    0x24000002  0      0     0    0    0    0
0x30000036 1     0        32    0x24000004  0      0     0    0    0    0
)"));
        // The table may have been read before this file was written, so it is told to load again
        // before any passive is granted.
        info::passive_inf_table().request_reload();
        floor({
            "##########",
            "#00000000#",
            "#00000000#",
            "#00000000#",
            "##########",
        });
    }
};

TEST_F(StepReactions, DataFromThePassives) {
    auto enemy = plain(kEnemySideType, 2, 2);
    back_step_t back;
    back.refresh(*enemy);
    EXPECT_FALSE(back.dirty);
    EXPECT_FALSE(back.data) << "no passive 158";
    grant(*enemy, 0x30000031);
    back.refresh(*enemy);
    ASSERT_TRUE(back.data);
    EXPECT_DOUBLE_EQ(back.data->rate, 0.5) << "the largest rate";
    // Both rows name the same blocker, but it is listed once.
    EXPECT_EQ(static_cast<back_step_t::data_t&>(*back.data).blockers, (std::vector<int32_t>{0x24000002}));
}

TEST_F(StepReactions, SideStepRolls) {
    auto enemy = plain(kEnemySideType, 4, 2);
    grant(*enemy, 0x30000030);  // rate 1: no draw
    auto far = plain(kPlayerType, 1, 1);
    auto near = plain(kValetType, 5, 3);
    // The valet at (5, 3) touches the enemy at (4, 2) diagonally. The roll is aimed at the distant
    // player, so it has to find the valet through this chain.
    battle().party.chain[{1, false}] = near;
    side_step_t side;
    side.refresh(*enemy);
    ASSERT_TRUE(side.data);
    battle().turn.enemy = 3;
    side.data->roll(*enemy, *far, side.random_key);
    EXPECT_EQ(side.data->target.lock(), near) << "the first adjacent unit in chain order";
    EXPECT_TRUE(side.data->fresh);

    // One roll per enemy turn: the first roll's target stays.
    side.data->roll(*enemy, *enemy, side.random_key);
    EXPECT_EQ(side.data->target.lock(), near);

    // The first call only uses up the freshness and the second drops the target, so it lasts for
    // one command after the roll.
    side.age();
    EXPECT_EQ(side.data->target.lock(), near) << "a fresh target survives one command";
    side.age();
    EXPECT_FALSE(side.data->target.lock());

    battle().turn.enemy = 4;
    side.data->roll(*enemy, *near, side.random_key);
    EXPECT_EQ(side.take(), near) << "adjacent: the target itself";
    EXPECT_FALSE(side.take()) << "taken once";
}

TEST_F(StepReactions, AFailedAttemptDrawsNothing) {
    auto enemy = plain(kEnemySideType, 4, 2);
    grant(*enemy, 0x30000034);  // rate 0.5: a draw
    auto far = plain(kPlayerType, 1, 1);
    side_step_t side;
    side.refresh(*enemy);
    // The state is taken before any roll, so that twenty turns without an adjacent unit can be
    // compared with it.
    const uint64_t before = keyed_stream(side.random_key).state();
    for (int turn = 1; turn <= 20; ++turn) {
        // Each attempt needs a new turn number, because a second roll in the same turn is ignored.
        battle().turn.enemy = static_cast<uint32_t>(turn);
        side.data->roll(*enemy, *far, side.random_key);
        EXPECT_FALSE(side.data->target.lock());
    }
    EXPECT_EQ(keyed_stream(side.random_key).state(), before) << "nobody adjacent: every attempt put back";

    auto near = plain(kPlayerType, 5, 2);
    battle().turn.enemy = 21;
    bool moved = false;
    // The loop stops at the first turn whose roll leaves the stream changed, and fails if none of
    // the twenty does.
    for (int turn = 21; turn <= 40 && !moved; ++turn) {
        battle().turn.enemy = static_cast<uint32_t>(turn);
        side.data->roll(*enemy, *near, side.random_key);
        moved = keyed_stream(side.random_key).state() != before;
    }
    EXPECT_TRUE(moved) << "a real attempt draws";
}

TEST_F(StepReactions, BackStepVerdicts) {
    auto enemy = plain(kEnemySideType, 4, 2);
    grant(*enemy, 0x30000031);  // never away from a target whose ids hold 0x24000002
    back_step_t back;
    back.refresh(*enemy);
    auto& d = static_cast<back_step_t::data_t&>(*back.data);
    auto valet = plain(kValetType, 4, 3);  // south of the enemy: it steps north to (4, 1)
    EXPECT_TRUE(d.applies(*enemy, *valet));
    // The order of these calls matters: the first verdict uses up the scan of the party and
    // returns 0, so the same question asked again gives 1. The checks below rely on the scan being
    // done.
    EXPECT_EQ(d.verdict(*enemy, *valet), 0) << "the first party unit met is adjacent: no reaction at all";
    EXPECT_EQ(d.verdict(*enemy, *valet), 1) << "scanned once per roll; (4, 1) is free";
    auto far = plain(kValetType, 7, 3);
    EXPECT_EQ(d.verdict(*enemy, *far), -1) << "not adjacent";
    auto marked = plain(kValetType, 5, 3);
    grant(*marked, 0x30000035);
    // Away from (5, 3) the enemy would step to (3, 1), which is free, so only the blocker can
    // cause the -1.
    EXPECT_EQ(d.verdict(*enemy, *marked), -1) << "a blocker in the target's ids";
    auto behind = plain(kEnemySideType, 4, 1);
    // The same pair gave 1 before the cell (4, 1) was occupied, so the new unit is the sole reason
    // for the change.
    EXPECT_EQ(d.verdict(*enemy, *valet), -1) << "the cell behind is taken";
    (void)behind;
    grant(*enemy, 0x30000036);
    EXPECT_FALSE(d.applies(*enemy, *valet)) << "held in place";
}

TEST_F(StepReactions, KeyedStreamsSeedFromTheVariables) {
    data::ivalues().value.assign(12, 0);
    clear_keyed_streams();
    // ~0 ^ 0 ^ 1 in both words.
    EXPECT_EQ(keyed_stream(1).state(), 0xFFFFFFFEFFFFFFFEull);
    data::set_ivalue(8, -1);
    data::set_ivalue(9, -1);
    // A stream that exists keeps its state, so it has to be dropped before changed variables can
    // seed it. With -1 in both variables and key 0 each word is 0, and a xorshift generator
    // started from 0 would stay there for good.
    clear_keyed_streams();
    EXPECT_EQ(keyed_stream(0).state(), 0x0139408DCBBF7A44ull) << "both words 0: the fixed seed";
}

TEST_F(StepReactions, UnitKindPick) {
    auto enemy = plain(kEnemySideType, 2, 2);
    enemy->seeds().set_state(0x55);
    EXPECT_EQ(unit_type_pick_t(*enemy).id, 0);
    grant(*enemy, 0x30000033);  // a range without any kind
    const unit_type_pick_t none(*enemy);
    EXPECT_EQ(none.id, 0);
    EXPECT_EQ(none.state, 0x55u) << "no candidate, no draw";
    grant(*enemy, 0x30000032);  // kinds 40 to 44
    // The picks before this one drew nothing, so the unit's seeds are still at 0x55 and one step
    // leads to the expected state.
    const unit_type_pick_t pick(*enemy);
    const uint64_t next = Xorshift::xorshift_t<64>(0x55).discard(1).state();
    EXPECT_EQ(pick.state, next);
    // Only the low 32 bits of the new state enter the remainder. The range 40 to 44 has five
    // kinds, so a remainder of 3 gives kind 43; the empty range granted earlier adds no candidate.
    EXPECT_EQ(pick.id, 40 + static_cast<int32_t>(static_cast<uint32_t>(next) % 5));
}

}  // namespace
