// The action executor with scripted probe actions on small floors: going
// ahead or not, the hit walk, the costs, the item stock, confusion, the
// collector's seed, and the command entry points around it.
#include "executor_fixture.h"

#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/step/turn_support.h"
#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

namespace executortest {
namespace {

class Executor : public ExecutorFixture {};

TEST_F(Executor, UseWithoutTargetGoesAheadOnlyWhenForced) {
    fresh({"#####", "#...#", "#####"});
    auto player = player_at(1, 1);
    const int32_t mp = 20;
    set_player_mp(mp);

    // Not forced: nothing appended, nothing charged, but the act action is handed out.
    EXPECT_EQ(execute(*player, kWholeMp), 0);
    EXPECT_TRUE(orders.empty());
    // Callers may look at the action of a use that did not go ahead, so it has to exist although
    // orders stays empty.
    ASSERT_TRUE(act);
    EXPECT_EQ(player_mp(), mp);

    // Forced: it goes ahead and pays.
    EXPECT_EQ(execute(*player, kWholeMp, {.force = 1}), 1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders.front(), act);
    EXPECT_EQ(player_mp(), 0) << "127 takes the whole MP";
}

// Sets the actor's step request as each probe is made.
struct stepping_hooks_t : recording_hooks_t {
    std::unique_ptr<action_t> make_rule_action(act::action_t* a, actor_state_t* state, shared_ids_t* ids,
                                               const use_t* use, info::skillinf_t record,
                                               info::skillinf_t common) override {
        // The request is set before the recording hook builds the probe, so the probe itself still
        // behaves and is recorded as usual; only the result of the use changes from 1 to 2.
        state->step_request = 1;
        return recording_hooks_t::make_rule_action(a, state, ids, use, record, common);
    }
};

TEST_F(Executor, ResultTwoWhenAnActionAsksForAStepAndMinusOneWhenTheUnitMoved) {
    const placed_t placed = fresh({"#####", "#P.E#", "#...#", "#####"});
    auto& actor = *placed.players.at(0);
    EXPECT_EQ(execute(actor, kProbe), 1);
    ASSERT_EQ(act->subjects.size(), 1u);
    EXPECT_EQ(act->subjects.front().unit_id, placed.enemies.at(0)->id());
    EXPECT_EQ(act->subjects.front().level, 2) << "an applying untested action hits";

    stepping_hooks_t stepping;
    set_command_hooks(&stepping);
    EXPECT_EQ(execute(actor, kProbe), 2);
    // The stepping hooks are a local object and were installed by address, so the fixture's hooks
    // go back before the next command runs.
    set_command_hooks(&hooks);

    // execute_command: -1 when the unit's cell changed during the command.
    hooks.plans[0].compute = [&](act::subject_t&, actor_state_t&, exec_locals_t&) {
        actor.move_to(2, 2);
        return true;
    };
    use_t use(skill(kProbe), 0, 0, {}, false);
    hooks.events.clear();
    EXPECT_EQ(execute_command(orders, actor, use, nullptr, nullptr, false), -1);
    // A result of -1 does not mean the command was refused: the use is still marked as executed.
    EXPECT_TRUE(use.executed);
    // The after-command sequence is open around the executor only.
    ASSERT_GE(hooks.events.size(), 2u);
    EXPECT_EQ(hooks.events.front(), "open");
    EXPECT_EQ(hooks.events.back(), "close");
}

TEST_F(Executor, AfterCommandSequenceClosesWhenTheCommandThrows) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    // The throw comes from a compute, so the after-command sequence is already open when the stack
    // unwinds.
    hooks.plans[0].compute = [](act::subject_t&, actor_state_t&, exec_locals_t&) -> bool {
        throw std::runtime_error("compute failed");
    };
    use_t use(skill(kProbe), 0, 0, {}, false);
    EXPECT_THROW((void)execute_command(orders, *placed.players.at(0), use, nullptr, nullptr, false),
                 std::runtime_error);
    ASSERT_FALSE(hooks.events.empty());
    EXPECT_EQ(hooks.events.front(), "open");
    // The close must happen on the way out of the exception as well, while the exception itself
    // still reaches the caller. A close placed only after a normal return would leave the sequence
    // open for the next command.
    EXPECT_EQ(hooks.events.back(), "close");
}

TEST_F(Executor, HitWalk) {
    struct case_t {
        const char* name;
        int32_t skill;
        // These feed probes 1 and 2, the two tested actions of kTwoTested. kProbe has no tested
        // action, so for it the answers do not matter.
        bool first, second;  // the tested probes' answers
        bool immune, sheltered;
        int32_t level;
        int32_t effect_state;
    };
    // In the first row one true answer is enough: probe 1 says no, probe 2 says yes, and the
    // subject ends at level 2. A sheltered target gets level 1 but leaves the effect state at 0,
    // which separates it both from a hit and from a target that was missed or immune.
    const case_t cases[] = {
        {"first tested false, later true", kTwoTested, false, true, false, false, 2, 2},
        {"every tested action false", kTwoTested, false, false, false, false, 0, 0},
        {"passive 139 names the record", kProbe, true, true, true, false, 0, 0},
        {"sheltered by a floor object", kTwoTested, true, true, false, true, 1, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const placed_t placed = fresh({"#####", "#P.E#", "#####"});
        auto& target = *placed.enemies.at(0);
        if (c.immune) grant(target, kImmune139);
        if (c.sheltered) shelter_at(3, 1);
        // The hooks belong to the fixture and live through all rows, so plans and events of the
        // row before would otherwise leak into this one's answers and counts.
        hooks.plans.clear();
        hooks.events.clear();
        hooks.plans[1].answer = c.first;
        hooks.plans[2].answer = c.second;
        EXPECT_EQ(execute(*placed.players.at(0), c.skill), 1);
        ASSERT_EQ(act->subjects.size(), 1u);
        EXPECT_EQ(act->subjects.front().level, c.level);
        EXPECT_EQ(act->effect_state, c.effect_state);
        // Whatever the hit walk decided, every applying action computes.
        const std::string id = std::to_string(target.id());
        size_t computes = 0, tests = 0;
        for (const std::string& e : hooks.events) {
            // rfind with position 0 matches only at the start of the string, so this is a prefix
            // test, and its bool result is added as 0 or 1.
            computes += e.rfind("compute", 0) == 0;
            tests += e.rfind("is_hit", 0) == 0;
        }
        // The count follows the number of applying actions in the record, two for kTwoTested and
        // one for kProbe, and does not drop for a subject at level 0.
        EXPECT_EQ(computes, c.skill == kTwoTested ? 2u : 1u);
        if (c.immune || c.sheltered) {
            EXPECT_EQ(tests, 0u) << "no hit test is made";
        }
    }
}

TEST_F(Executor, TargetsComeFarthestFirstUnlessReversed) {
    const placed_t placed = fresh({"#######", "#PE.E.#", "#.....#", "#######"});
    auto& actor = *placed.players.at(0);
    // The player is at x 1 and the enemies at x 2 and x 4; the fixture lists them in reading
    // order, so index 0 is the near one.
    const uint32_t near = placed.enemies.at(0)->id(), far = placed.enemies.at(1)->id();
    // Reads the subjects of whichever action act holds now, so it has to be called before the next
    // execute replaces that action.
    const auto order = [&] {
        std::vector<uint32_t> ids;
        for (const auto& s : act->subjects) ids.push_back(s.unit_id);
        return ids;
    };
    EXPECT_EQ(execute(actor, kAll), 1);
    EXPECT_EQ(order(), (std::vector<uint32_t>{far, near}));
    EXPECT_EQ(execute(actor, kAllNear), 1);
    EXPECT_EQ(order(), (std::vector<uint32_t>{near, far}));
}

TEST_F(Executor, SubjectsAndStatesStayPutWhileComputesAppend) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    const uint32_t target_id = placed.enemies.at(0)->id();
    // The compute appends far more subjects and states than any reserve
    // would hold, then writes through the references it was given.
    hooks.plans[0].compute = [&](act::subject_t& subject, actor_state_t& target, exec_locals_t& locals) {
        // The references subject and target must survive this growth. Subject storage that moved
        // its elements when it grew would leave subject dangling, and the writes after the loop
        // would be lost or corrupt memory. The states are held by unique_ptr, so their holder may
        // move without moving them.
        for (int i = 0; i < 64; ++i) {
            emplace_subject(*locals.subjects, *target.raw);
            locals.targets.push_back(std::make_unique<actor_state_t>(nullptr));
        }
        subject.level = 3;
        subject.facing = 5;
        target.conditions_changed = 7;
        return true;
    };
    EXPECT_EQ(execute(*placed.players.at(0), kProbe), 1);
    // The one real target plus the 64 appended entries, with the real one still in front.
    ASSERT_EQ(act->subjects.size(), 65u);
    const act::subject_t& first = act->subjects.front();
    EXPECT_EQ(first.unit_id, target_id);
    EXPECT_EQ(first.level, 3);
    EXPECT_EQ(first.facing, 5);
    EXPECT_EQ(act->effect_state, 3) << "the executor read the raised level from the same subject";
}

// Each unit answers a voice id with one voice of its own: its id and the voice id.
struct voice_hooks_t : turn_hooks_i {
    // The speaker is the unit's id and the kind is the requested voice id, so a test can read back
    // from the display both who speaks and which reaction was asked for.
    std::vector<sound::voice_request_t> unit_voices(const unit::unit_t& unit, int32_t voice_id) override {
        return {{static_cast<int32_t>(unit.id()), 0, voice_id}};
    }
};

// Gives the last such display of the action, or null when there is none. The pointer is borrowed
// from the action's suborders and is valid only as long as that action lives.
const act::show_consumed_t* consumed_display(const act::action_t& action) {
    const act::show_consumed_t* found = nullptr;
    for (const auto& so : action.suborders)
        if (auto* p = dynamic_cast<const act::show_consumed_t*>(so.get())) found = p;
    return found;
}

// No voice list and an empty one both read as 0, which the cost table uses for a charge without a
// reaction.
int32_t spoken_voice(const act::show_consumed_t& shown) {
    if (!shown.voices || shown.voices->empty()) return 0;
    return shown.voices->front().kind;
}

// A charge shows every gauge of the player with its maximum (the food gauge
// against its cap), and the hunger reaction as the player's voice.
TEST_F(Executor, Costs) {
    // Declared before the guard that installs it, so it is destroyed after the guard.
    voice_hooks_t voices;
    dunvel::scoped_hook voice_hook(&set_turn_hooks, &voices);
    struct case_t {
        const char* name;
        int32_t skill;
        uint8_t mode;
        int32_t satiety_before, satiety_after;
        int32_t reaction;  // -1: no consumed-values display
    };
    // The reaction belongs to the step the charge makes. Going from 25 to 15 gives 0x21 and
    // reaching 0 from 5 gives 0x22, while a charge that starts at 0 gives none, although the raw
    // gauge still goes down to -3.
    const case_t cases[] = {
        {"25 to 15", kSatiety10, 1, 25, 15, 0x21},
        {"5 to 0", kSatiety5, 1, 5, 0, 0x22},
        {"0 to -3", kSatiety3, 1, 0, -3, 0},
        {"mode 5 charges nothing", kSatiety10, 5, 25, 25, -1},
        {"byte 86 bit 6 below hook state 2", kGated, 1, 25, 25, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        fresh({"#####", "#...#", "#####"});
        auto player = player_at(1, 1);
        set_player_satiety(c.satiety_before);
        set_player_mp(20);
        EXPECT_EQ(execute(*player, c.skill, {.force = 1, .mode = c.mode}), 1);
        EXPECT_EQ(player_satiety_raw(), c.satiety_after);
        EXPECT_EQ(player_mp(), 20);
        const act::show_consumed_t* consumed = consumed_display(*act);
        if (c.reaction < 0) {
            EXPECT_EQ(consumed, nullptr);
            // Without a display there is nothing more to check, and the lines below would read
            // through a null pointer.
            continue;
        }
        ASSERT_NE(consumed, nullptr);
        EXPECT_EQ(consumed->unit_id, player->id());
        EXPECT_EQ(consumed->values.tp, c.satiety_after);
        EXPECT_EQ(consumed->maxima.tp, 100);
        EXPECT_EQ(consumed->values.mp, 20) << "the gauges not charged are shown too";
        EXPECT_EQ(consumed->maxima.mp, player_max_mp());
        EXPECT_EQ(consumed->values.dp, player_status16_raw());
        EXPECT_EQ(consumed->maxima.dp, global_max_value());
        // A NaN marks a gauge for which the display carries no value, and it has to be tested with
        // isnan because NaN never equals itself.
        EXPECT_TRUE(std::isnan(consumed->values.hp));
        EXPECT_EQ(spoken_voice(*consumed), c.reaction);
        // With no reaction the voice list may be null or empty, so the speaker is read only when a
        // voice is expected.
        if (c.reaction != 0) {
            EXPECT_EQ(consumed->voices->front().speaker, static_cast<int32_t>(player->id()));
        }
    }
}

// A valet's food charge shows the party's food gauge and its hunger voice, nothing else.
TEST_F(Executor, AValetsFoodChargeShowsTheFoodGauge) {
    voice_hooks_t voices;
    dunvel::scoped_hook voice_hook(&set_turn_hooks, &voices);
    const placed_t placed = fresh({"#####", "#P.V#", "#####"});
    auto& valet = *placed.valets.at(0);
    // The valet pays from this gauge of the player: 15 less 10 leaves 5, which is also the value
    // its display must show.
    set_player_satiety(15);
    set_player_mp(20);
    EXPECT_EQ(execute(valet, kSatiety10, {.force = 1}), 1);
    EXPECT_EQ(player_satiety_raw(), 5);
    const act::show_consumed_t* consumed = consumed_display(*act);
    ASSERT_NE(consumed, nullptr);
    EXPECT_EQ(consumed->unit_id, valet.id());
    EXPECT_EQ(consumed->values.tp, 5);
    EXPECT_EQ(consumed->maxima.tp, 100);
    // The gauges a valet's display leaves out are marked in two ways: mp holds the unchanged
    // constant and dp a NaN.
    EXPECT_EQ(consumed->values.mp, act::consumed_values_t::unchanged);
    EXPECT_TRUE(std::isnan(consumed->values.dp));
    EXPECT_EQ(spoken_voice(*consumed), 0x21);
    EXPECT_EQ(consumed->voices->front().speaker, static_cast<int32_t>(valet.id()));
}

TEST_F(Executor, CellRecordsOfThePlayerAndAValet) {
    const placed_t placed = fresh({"#####", "#..V#", "#####"});
    auto player = player_at(1, 1);
    player->set_dir(3);
    auto& valet = *placed.valets.at(0);
    valet.set_dir(6);
    data::dungeon2_data_t& record = data::dungeon2_data();
    EXPECT_EQ(execute(*player, kCellRecord, {.force = 1}), 1);
    // The cell is stored as x plus z times the floor width. On this floor of width 5 the player at
    // (1, 1) gives 6, and the valet at (3, 1) gives 8.
    EXPECT_EQ(record.value3, 1u + 1u * 5u);
    EXPECT_EQ(record.value4, 3);
    EXPECT_EQ(execute(valet, kCellRecord, {.force = 1}), 1);
    // The valet's cell and facing go into a map under the integer at offset 0 of its info record,
    // so units with different keys do not overwrite each other or the player's fields.
    EXPECT_EQ(record.id_map.at(rec_i32(valet.info(), 0)), (std::pair<uint32_t, int32_t>{3u + 1u * 5u, 6}));
    EXPECT_EQ(record.value3, 1u + 1u * 5u) << "the valet's entry is its own";
}

TEST_F(Executor, StockEntryRemovedFromTheUsePositionWithWrap) {
    struct case_t {
        const char* name;
        int32_t position;
        std::vector<int32_t> left;  // the ids left, in order
    };
    // Entries: 0 the item, 1 other, 2 the item (locked: equipped and cursed), 3 the item, 4 other.
    const int32_t other = 0x03000002;
    // The search starts at the use position and goes round once if needed. From 1 it meets another
    // id, then the locked entry 2, and takes entry 3. From 4 it meets another id, wraps, and takes
    // entry 0, so the list left begins with the other id.
    const case_t cases[] = {
        {"at the position", 3, {kItemId, other, kItemId, other}},
        {"after the position, the locked one passed over", 1, {kItemId, other, kItemId, other}},
        {"wraps to the start", 4, {other, kItemId, kItemId, other}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        fresh({"#####", "#...#", "#####"});
        auto player = player_at(1, 1);
        data::item_list_t& items = data::items_mut();
        items.records.clear();
        for (int32_t id : {kItemId, other, kItemId, kItemId, other}) {
            data::item_t item;
            item.id = id;
            item.count_or_owner = 1;
            items.records.push_back(item);
        }
        items.records[2].flags = 0x21;
        // The use holds a copy and not the stock entry itself, so the entry to remove must be
        // found by id and position, never by comparing pointers.
        auto copy = std::make_shared<data::item_t>(items.records[0]);
        use_t use(copy, skill(kProbe), info::skillinf_t{}, nullptr);
        use.item_index = c.position;
        EXPECT_EQ(execute(*player, use, {.force = 1}), 1);
        std::vector<int32_t> left;
        for (const auto& r : items.records) left.push_back(r.id);
        EXPECT_EQ(left, c.left);
        ASSERT_TRUE(act->consumed_items);
        // One id is reported for the one entry taken, whichever position it came from.
        EXPECT_EQ(*act->consumed_items, std::vector<int32_t>{kItemId});
    }
    // A valet's use never touches the stock.
    const placed_t placed = fresh({"#####", "#V..#", "#####"});
    data::item_list_t& items = data::items_mut();
    items.records.assign(1, data::item_t{});
    items.records[0].id = kItemId;
    use_t use(std::make_shared<data::item_t>(items.records[0]), skill(kProbe), info::skillinf_t{}, nullptr);
    use.item_index = 0;
    // The use names a valid position and a matching id, so only the kind of user keeps the entry
    // in the stock.
    EXPECT_EQ(execute(*placed.valets.at(0), use, {.force = 1}), 1);
    EXPECT_EQ(items.records.size(), 1u);
}

TEST_F(Executor, StockStackLosesOneAndKeepsTheRest) {
    fresh({"#####", "#...#", "#####"});
    auto player = player_at(1, 1);
    data::item_list_t& items = data::items_mut();
    items.records.assign(1, data::item_t{});
    items.records[0].id = kItemId;
    // With 3 in the stack one use leaves 2, and the record must stay in place with its other
    // fields. Erasing the entry, as happens for a count of 1, would throw away the other two.
    items.records[0].count_or_owner = 3;
    items.records[0].level = 0x3F800000u;  // the stack's own value stays with it
    use_t use(std::make_shared<data::item_t>(items.records[0]), skill(kProbe), info::skillinf_t{}, nullptr);
    use.item_index = 0;
    EXPECT_EQ(execute(*player, use, {.force = 1}), 1);
    ASSERT_EQ(items.records.size(), 1u) << "the rest of the stack is kept";
    EXPECT_EQ(items.records[0].count_or_owner, 2);
    EXPECT_EQ(items.records[0].level, 0x3F800000u);
    ASSERT_TRUE(act->consumed_items);
    EXPECT_EQ(*act->consumed_items, std::vector<int32_t>{kItemId});
}

TEST_F(Executor, ConfusedActorNeverKeepsItsDirection) {
    const placed_t placed = fresh({"#####", "#P..#", "#####"});
    auto& actor = *placed.players.at(0);
    const command_passives_t confused{{0, 1}};
    for (int i = 0; i < 12; ++i) {
        // Face the direction the next draw gives: the executor must turn to 7.
        Xorshift::xorshift_t<32> copy = dungeon().uniform;
        const int32_t next = static_cast<int32_t>(uniform_int(copy, 0, 6));
        // The executor draws from 0 to 6 and uses 7 in place of the current facing. With a draw of
        // 3, an even round faces 3 and must turn to 7; an odd round faces 4, so the draw is
        // already a different direction.
        const int32_t facing = i % 2 == 0 ? next : (next + 1) % 7;
        actor.set_dir(facing);
        EXPECT_EQ(execute(actor, kProbe, {.passives = &confused}), 1) << "a confused use is forced";
        EXPECT_NE(actor.dir(), facing);
        if (i % 2 == 0) {
            EXPECT_EQ(actor.dir(), 7);
        }
        EXPECT_TRUE(act->user.turn_wait);
    }
}

TEST_F(Executor, OrdinaryAreaRepeatsItsChoiceAndTheRandomCellAreasVary) {
    const placed_t placed = fresh({"#########", "#P......#", "#.......#", "#.......#", "#########"});
    auto& actor = *placed.players.at(0);
    // Collects the distinct origin cells of the target area over eight uses. A set of size 1 means
    // the same cell was chosen each time.
    const auto aims = [&](int32_t skill_id) {
        std::set<std::pair<int32_t, int32_t>> seen;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(execute(actor, skill_id, {.force = 1}), 1);
            seen.insert({act->target_area.x0, act->target_area.z0});
        }
        return seen;
    };
    EXPECT_EQ(aims(kFixedCell).size(), 1u);
    // This has to be checked before the random area runs, because that one gives the unit its own
    // generator, as the last check of the test shows.
    EXPECT_FALSE(actor.log().own_rng) << "an ordinary area draws nothing from the unit";
    EXPECT_GT(aims(kRandomCell).size(), 1u);
    EXPECT_TRUE(actor.log().own_rng);
}

TEST_F(Executor, AnnouncementOfABasicUse) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    EXPECT_EQ(execute(*placed.players.at(0), kBasic), 1);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines().front().find("ATK"), std::string::npos);
    // Without mode bit 0 nothing is announced; override -1 silences even a basic use.
    EXPECT_EQ(execute(*placed.players.at(0), kBasic, {.mode = 0}), 1);
    EXPECT_TRUE(lines().empty());
    use_t quiet(skill(kBasic), 0, 0, {}, false);
    // This is the mode of the use, which holds the message override, and not the mode of the run
    // seen above. All bits set is -1 as an unsigned value.
    quiet.mode = 0xFFFFFFFFu;
    EXPECT_EQ(execute(*placed.players.at(0), quiet, run_t{}), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Executor, TheActionPlaysTheMotionItsRecordNamesElseTheRecordsOwn) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    // The first record names a motion equal to its own id, and the second names a different one,
    // so a mix-up of the two sources shows in one of the rows.
    for (const auto& [skill_id, motion] : {std::pair{kBasic, static_cast<uint32_t>(kBasic)},
                                           std::pair{kOwnMotion, 0x23000004u}}) {
        ASSERT_EQ(execute(*placed.players.at(0), skill_id), 1);
        ASSERT_TRUE(act);
        EXPECT_EQ(act->motion_id, motion) << std::hex << skill_id;
    }
}

TEST_F(Executor, CommonRecordUseIsNotAnnouncedAndHandsItsRecordToTheActions) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    EXPECT_EQ(execute(*placed.players.at(0), kThrowable), 1);
    EXPECT_TRUE(lines().empty()) << "the item's own message comes with its flight";
    // The whole event list is compared, so this also shows that no hit test was made and that
    // nothing computed twice. The last word tells that the compute was given the common record.
    EXPECT_EQ(hooks.events,
              std::vector<std::string>{"compute 0 " + std::to_string(placed.enemies.at(0)->id()) + " common"});
}

TEST_F(Executor, AnnouncementByTheRecordAndTheUse) {
    struct case_t {
        const char* name;
        int32_t skill;
        bool enemy_user;
        int32_t kind_text;  // the use's kind-text id
        bool kind_byte;     // the use's kind-text byte
        // Here 0 means no override and all bits set silences the announcement. A name record
        // speaks on its own, which is why its row still expects a NAME line beside an override of
        // -1.
        uint32_t override_id;
        int32_t name_record;  // the use's name record; 0: none
        std::vector<std::string> starts;  // the lines' beginnings, in order
    };
    const case_t cases[] = {
        {"a spell", kSpell, false, 0, false, 0, 0, {"MAGIC"}},
        {"a party user", kSided, false, 0, false, 0, 0, {"PARTY"}},
        {"another user", kSided, true, 0, false, 0, 0, {"FOE"}},
        {"named", kNamed, false, 0, false, 0, 0, {"NAME"}},
        {"its own name", kOwnName, false, 0, false, 0, 0, {"OWN"}},
        {"no flag: none", kProbe, false, 0, false, 0, 0, {}},
        {"a kind text", kKindSkill, false, 40, false, 0, 0, {"KIND"}},
        {"the kind-text byte", kSpell, false, 40, true, 0, 0, {"USE"}},
        {"a message override", kProbe, false, 0, false, 0xCD, 0, {"DODGE"}},
        {"a name record, then override -1", kProbe, false, 0, false, 0xFFFFFFFFu, kNamed, {"NAME"}},
        {"deferred to the target", kDeferred, false, 0, false, 0, 0, {"AT"}},
        // A skill without a name says nothing where its name would stand,
        // and the line that does not name it still speaks.
        {"an override naming a nameless skill", kFlick, false, 0, false, 0x76, 0, {}},
        {"an override naming no skill", kFlick, false, 0, false, 0xCD, 0, {"DODGE"}},
        {"a nameless name record", kProbe, false, 0, false, 0xFFFFFFFFu, kFlick, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The two floors are mirrored, so whichever side acts stands at x 1 with its target two
        // cells to the east.
        const placed_t placed = c.enemy_user ? fresh({"#####", "#E.P#", "#####"}) : fresh({"#####", "#P.E#", "#####"});
        // Both branches need the cast, since the player and enemy types differ and the conditional
        // must yield one reference type.
        unit::unit_t& user = c.enemy_user ? static_cast<unit::unit_t&>(*placed.enemies.at(0))
                                          : static_cast<unit::unit_t&>(*placed.players.at(0));
        use_t use(skill(c.skill), 0, 0, {}, false);
        use.source_name_id = c.kind_text;
        use.named_source = c.kind_byte;
        use.mode = c.override_id;
        if (c.name_record) use.second_record = skill(c.name_record);
        EXPECT_EQ(execute(user, use, run_t{}), 1);
        const std::vector<std::string> got = lines();
        ASSERT_EQ(got.size(), c.starts.size()) << ::testing::PrintToString(got);
        // The added space makes the whole first word count, so a line that merely begins with the
        // same letters does not pass. The sizes were asserted above, which keeps the index inside
        // starts.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(c.starts[i] + " ", 0), 0u) << got[i];
    }
}

TEST_F(Executor, CommandSerialAndBookkeeping) {
    const placed_t placed = fresh({"#####", "#P.E#", "#####"});
    auto& actor = *placed.players.at(0);
    // The serial must be wider than 32 bits. Starting from the largest 32-bit value, the next one
    // is 0x100000000 and not 0, and the action carries that full number.
    logic::command_serial() = 0xFFFFFFFFu;
    use_t first(skill(kProbe), 0, 0, {}, false);
    EXPECT_EQ(execute_command(orders, actor, first, nullptr, nullptr, false), 1);
    EXPECT_EQ(logic::command_serial(), 0x100000000u);
    EXPECT_EQ(orders.back()->command_serial, 0x100000000u);
    use_t second(skill(kProbe), 0, 0, {}, false);
    EXPECT_EQ(execute_command_fresh(orders, actor, second, nullptr, false), 1);
    EXPECT_EQ(logic::command_serial(), 0x100000001u);

    // The per-command bookkeeping: counters stepped together, busy byte and ids cleared.
    auto player = make_player();
    player->rule_set = {1, 2};
    data::dungeon2_data_t& record = data::dungeon2_data();
    record.value2 = 7;
    // The step has to wrap from INT32_MAX to INT32_MIN. Plain signed addition would be undefined
    // there, so the counter must be stepped in a way that is defined on overflow.
    record.value5 = INT32_MAX;
    record.flag = 1;
    record.command_ids = {5};
    reset_command_data(party_of(battle()));
    EXPECT_EQ(command_counter_a(record), 8);
    EXPECT_EQ(command_counter_b(record), INT32_MIN);
    EXPECT_EQ(record.flag, 0);
    EXPECT_TRUE(record.command_ids.empty());
    EXPECT_TRUE(player->rule_set.empty());
}

TEST_F(Executor, ItemUseTurnsAroundAndBack) {
    fresh({"#####", "#...#", "#####"});
    auto player = player_at(1, 1);
    data::item_list_t& items = data::items_mut();
    items.records.clear();
    data::item_t other;
    other.id = 0x03000002;
    items.records.push_back(other);
    data::item_t weapon(info::find_unitinf(kWeapon), 2);
    // Bit 0 marks the entry as equipped, and count_or_owner then holds the wearer's id instead of
    // a count.
    weapon.flags |= 0x01;
    weapon.count_or_owner = kHero;
    items.records.push_back(weapon);
    player->set_dir(1);
    logic::command_serial() = 41;

    // Refused: false, facing restored, the serial already stepped.
    EXPECT_FALSE(use_item_command(orders, *player));
    EXPECT_EQ(player->dir(), 1);
    // The serial goes from 41 to 42 although nothing was used, so a step in the serial does not
    // prove that a command ran.
    EXPECT_EQ(logic::command_serial(), 42u);
    EXPECT_EQ(hooks.events, std::vector<std::string>{"use_item 1 -1"});
    EXPECT_TRUE(orders.empty());

    // Accepted: the use runs facing the other way, then the unit turns back.
    hooks.item_usable = true;
    hooks.item.unit = player;
    hooks.item.record = skill(kProbe);
    hooks.item.item = std::make_shared<data::item_t>(weapon);
    int32_t during = -1;
    hooks.plans[0].compute = [&](act::subject_t&, actor_state_t&, exec_locals_t&) { return false; };
    struct facing_hooks_t : recording_hooks_t {
        int32_t* during = nullptr;
        unit::unit_t* unit = nullptr;
        // This hook is called while the use is running, which makes it the place to read the
        // facing in between; before and after the command the facing is 1 again.
        void player_view(exec_context_t&) override { *during = unit->dir(); }
    } facing;
    facing.item_usable = true;
    facing.item = hooks.item;
    facing.during = &during;
    facing.unit = player.get();
    set_command_hooks(&facing);
    EXPECT_TRUE(use_item_command(orders, *player));
    // The opposite of 1 among eight directions is 1 plus 4. Had the turn been missing, this would
    // read 1, and it would stay -1 if the hook had never been called.
    EXPECT_EQ(during, 5);
    EXPECT_EQ(player->dir(), 1);
    EXPECT_EQ(orders.size(), 1u);
    set_command_hooks(&hooks);
}

}  // namespace
}  // namespace executortest
