/*
 * Drives the battle's main object by hand against a fake screen, a fake clock and a log of service
 * commands, and checks when it is busy, idle or free to start work. A test makes a real main_t or
 * a probe that notes its command phases instead of playing them, calls update, and then steps,
 * runs or answers the screen so that what was shown can end. The turn counters saved in the
 * system, the hold word and the object's wait list decide what the next update does, so the order
 * of updates and screen runs matters throughout. The clock, the texts and the key stacks outlive a
 * test, so the fixture resets them on both sides.
 */
#include "unit_test_kind.h"

#include "battle/main/battle_main.h"
#include "battle/main/battle_run.h"
#include "data/bt_text.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "engine/hook_slot.h"
#include "support/battle_test_util.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/graphic.h"
#include "engine/graphic_services.h"
#include "engine/input.h"
#include "support/ascii_map.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace battle_main_test {

using namespace unittest;

// The time the main clock reads until a test moves it. SetUp puts it back to 100, which lets tests
// use absolute thresholds such as 100.5.
double fake_now = 100.0;
// Stands for a skill record: the runners only test that there is one.
const uint8_t skill_bytes[88] = {};
// The hook takes the address of a plain function, which cannot capture anything, so the time it
// returns has to live at namespace scope.
double fake_clock() { return fake_now; }

// A main object whose command and after-step phases only note that they ran.
class probe_main : public main_t {
public:
    using main_t::main_t;

    // The base phase is not called, so the probe empties the follow-ups itself; left filled, they
    // would still be waiting at the next free frame. The occupying node then keeps the object busy
    // until the screen has run.
    void run_player_queue() override {
        runs.push_back("queue");
        system->queues.player_follow_ups.clear();
        occupy();
    }
    // Notes the first number passed with the skill. In the queue test that is the record's value,
    // ten times its key, so the noted text shows which record was picked.
    void run_queued_action(const info::skillinf_t&, int32_t first, int32_t) override {
        runs.push_back("skill " + std::to_string(first));
        occupy();
    }
    // Notes the count as it stands when the command is called. The repeat test sees 2, 1, 0 for a
    // count of 3, so the caller lowers the count before it gets here. The empty order list leaves
    // the occupying node as the step's whole presentation.
    act::order_list_t run_command(unit::player_unit_t&, bool, advance_info&, int32_t) override {
        runs.push_back("repeat " + std::to_string(commands.repeat->count));
        occupy();
        return {};
    }
    // The call is counted before the stuck test, so a stuck phase still shows how often it was
    // tried. When not stuck the real phase runs, and that is what gets the counters saved.
    void run_after_step() override {
        ++after_steps;
        if (stuck) return;
        main_t::run_after_step();
    }
    // Counts how often an update gets as far as the idle events, and takes none. The exclamation
    // test reads the count to see when they are held back.
    bool capture_event() override {
        ++captures;
        return false;
    }
    // The step's presentation: the main container runs a node for a frame.
    void occupy() { (void)screen.lanes->main_driver()->push(screen.lanes->wait_time(1.0 / 60.0)); }

    // What the command phases did, in the order they ran; tests compare the whole list, so an
    // extra run fails as surely as a missing one.
    std::vector<std::string> runs;
    int after_steps = 0;
    int captures = 0;
    // While set, the after-step phase returns with its work undone, which stands for a phase that
    // cannot go on yet.
    bool stuck = false;
};

// Gives each test a fresh battle, a running and topmost advance info, and a log to read results
// from. Most checks go through the log or the fake screen, since the main object's work shows
// there.
class BattleMain : public UnitFixture {
protected:
    // The clock is hooked and the texts are written before battle() is called, so whatever the
    // battle reads while it is made comes from the test. The cursor's address is taken last, from
    // the system.
    void SetUp() override {
        UnitFixture::SetUp();
        main_clock_hook.emplace(&set_main_clock, &fake_clock);
        fake_now = 100.0;
        btText::reset();
        input_info::key_stacks() = {};
        // The tests use these rows by group and number: 2/6 is the monster floor's notice, 0/26
        // and 0/27 are the lose message and its question, and 1/7 is the name chosen when value 0
        // holds 7. The stray percent signs in 0/26 are deliberate and test the filling of the
        // name.
        data.write("btText", battletest::document(
                                 R"({"2": {"6": "Monsters lurk"},
                                     "0": {"26": "%s fell %d%% %", "27": "Show the log?"},
                                     "1": {"7": "Hero"}})"));
        battle();
        info.active = info.running = info.on_top = info.accept_input = 1;
        info.dt = 1.0 / 60.0;
        info.cursor = &system->cursor();
    }
    // Undoes SetUp with the main object first. Its destructor takes its registrations out of the
    // key stacks, so it has to go before they are cleared and before the base fixture takes the
    // battle down.
    void TearDown() override {
        main.reset();
        main_clock_hook.reset();
        btText::reset();
        input_info::key_stacks() = {};
        UnitFixture::TearDown();
    }

    dunvel::testing::fake_screen& screen() { return *services.last_screen.lock(); }
    // Matches a whole log line, so the arguments have to agree as well as the command.
    bool logged(const std::string& line) {
        const auto& c = services.log.commands;
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    // Searching backwards from position 0 can match there alone, which makes this a prefix test:
    // "query" counts "query win_event" but not a line with the word further in.
    int count_logged(const std::string& prefix) {
        int n = 0;
        for (const auto& line : services.log.commands) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // The battle finds its units through the map keyed by id, so a unit counts as present once it
    // is entered there. Erasing that entry later is how a test removes one, even if a pointer to
    // it is still held.
    std::shared_ptr<player_unit_t> add_player(int32_t x = 1, int32_t z = 1) {
        unit_init_t init = make_unit_init(&battle(), counter, info::find_unitinf(kSmall), x, z, 4, 0x01, {1, 2, 3, 4});
        auto u = std::make_shared<player_unit_t>(init);
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    std::shared_ptr<test_unit> add_enemy(int32_t info_id = kOther, int32_t x = 3, int32_t z = 3) {
        auto u = make(info_id, x, z, 0x100, &battle());
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    // The system's driver is a weak reference, so it keeps nothing alive; the fixture's pointer is
    // the one a test can drop. Setting the driver by hand lets the system's own questions, such as
    // main_flag, reach the probe.
    probe_main& make_probe() {
        auto made = pre_shared::make_self<probe_main>(system.get(), 0, &system->main_state.saved_turns);
        system->driver = made;
        main = made;
        return *made;
    }
    // One sub-step, then one frame of the presentation.
    void frame(main_t& m) {
        m.update(info);
        screen().step();
    }

    advance_info info;
    // A second holder beside the object's owner. A test that wants to see the object expire has to
    // reset this first.
    std::shared_ptr<main_t> main;

private:
    // Optional so that TearDown can end the hook at a chosen moment, after the main object and
    // before the base fixture.
    std::optional<dunvel::scoped_hook> main_clock_hook;
};

// Type 0 shows no notice and is free at once; type 1 puts the notice's box on the wait list and
// stays busy while the box is open. Asking is_busy is not a plain read: the call that finds the
// last entry gone also sets clamp_next.
TEST_F(BattleMain, AMonsterFloorIsBusyUntilItsNoticeClosesThenClampsOnce) {
    for (uint16_t type : {0, 1}) {
        SCOPED_TRACE(type);
        services.log.commands.clear();
        system->floor_record->floor_type = type;
        system->state().clamp_next = 0;
        // The idle check at the end needs the saved counters to equal the system's own turn
        // counters; if they differed, a step's processing would be due and the object would not be
        // idle.
        system->main_state.saved_turns = {1, 1};
        auto m = make_main(system.get(), &system->main_state.saved_turns);
        if (type == 0) {
            EXPECT_FALSE(logged("notice Monsters lurk"));
            EXPECT_FALSE(m->is_busy());
            (void)suicider::suicide(*m);
            continue;
        }
        EXPECT_TRUE(logged("notice Monsters lurk"));
        ASSERT_FALSE(screen().of("show_log").empty());
        // The record's arguments begin with another field, so the text is compared from just after
        // the first space.
        EXPECT_EQ(screen().of("show_log").back().args.substr(screen().of("show_log").back().args.find(' ') + 1),
                  "Monsters lurk");
        EXPECT_TRUE(m->is_busy());
        EXPECT_FALSE(m->is_idle());
        // Running the screen plays out what is timed, but an open box waits to be closed, so the
        // object stays busy and clamp_next stays 0.
        screen().run();
        EXPECT_TRUE(m->is_busy());
        EXPECT_EQ(system->state().clamp_next, 0);

        screen().close_boxes();
        EXPECT_FALSE(m->is_busy());
        EXPECT_EQ(system->state().clamp_next, 1);
        // Cleared by hand to show that the next call, which finds the wait list already empty,
        // does not set it again.
        system->state().clamp_next = 0;
        EXPECT_FALSE(m->is_busy());
        EXPECT_EQ(system->state().clamp_next, 0);
        EXPECT_TRUE(m->is_idle());
        (void)suicider::suicide(*m);
    }
}

// Follows one object from its making to its end. A second drive while it lives keeps the same
// object, and a new one is made after the first has expired.
TEST_F(BattleMain, MadeByTheDriveCallbackOwnedByTheCoreAndRegistered) {
    drive_main(*system);
    auto first = std::dynamic_pointer_cast<main_t>(system->driver.lock());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->suicider::node_t::owner(), &system->keep_alive());
    // The system's driver is weak and does not count, so a third holder here would mean something
    // else keeps the object alive.
    EXPECT_EQ(first.use_count(), 2);  // the keep-alive list and this test
    drive_main(*system);
    EXPECT_EQ(system->driver.lock(), first);  // one while it lives

    first->update(info);
    // A reference to the shared stacks, not a copy, so the later checks see the registrations come
    // and go with each update.
    const auto& stacks = input_info::key_stacks();
    ASSERT_EQ(stacks.fast_forward.size(), 1u);
    ASSERT_EQ(stacks.directions.size(), 1u);
    EXPECT_EQ(stacks.directions.back().id, 1);
    EXPECT_EQ(stacks.directions.back().left, 0x25);
    // Off the top the registrations go.
    info.on_top = 0;
    first->update(info);
    EXPECT_TRUE(stacks.fast_forward.empty() && stacks.directions.empty() && stacks.numpad.empty());
    info.on_top = 1;
    first->update(info);

    // Leaving the owner does not destroy the object while this test holds it; the reset on the
    // next line does, and that runs the destructor.
    EXPECT_TRUE(suicider::suicide(*first));
    first.reset();
    EXPECT_TRUE(system->driver.expired());
    EXPECT_TRUE(stacks.directions.empty());  // the destructor unregisters
    drive_main(*system);
    EXPECT_FALSE(system->driver.expired());
}

// One update serves the whole queue: the first request's two callbacks run in turn, then the next
// request. The second request has no second callback, which has to be passed over and not called.
TEST_F(BattleMain, ServesTheScriptsRequestsOnceEachInQueueOrder) {
    probe_main& m = make_probe();
    std::vector<std::string> served;
    auto& queue = system->presentation.script_requests.queue;
    queue.push_back({string_t(), string_t("kill"), [&] { served.push_back("kill first"); },
                     [&] { served.push_back("kill second"); }});
    queue.push_back({string_t(), string_t("seize"), [&] { served.push_back("seize first"); }, {}});
    m.update(info);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(served, (std::vector<std::string>{"kill first", "kill second", "seize first"}));
    m.update(info);
    EXPECT_EQ(served.size(), 3u) << "a request is served once";
}

// Trimming works from the back and stops at the first live entry. With expired then live, the back
// is live, so both stay and the size is 2. With live then expired, one is dropped and 1 is left.
// With one expired entry the list empties, the object is free, and clamp_next rises.
TEST_F(BattleMain, BusyTrimsOnlyExpiredEntriesAtTheBack) {
    auto m = make_main(system.get(), &system->main_state.saved_turns);
    auto live = std::make_shared<int>(0);
    struct case_t {
        const char* name;
        bool live_first, with_expired_last, only_expired;
        bool busy;
        size_t left;
        uint8_t clamp;
    };
    const case_t cases[] = {
        {"expired then live", false, false, false, true, 2, 0},
        {"live then expired", true, true, false, true, 1, 0},
        {"only expired", false, false, true, false, 0, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        system->state().clamp_next = 0;
        m->wait_list.clear();
        // The shared pointer is a temporary that dies at the end of this statement, so the weak
        // one has expired before it is put on the list.
        std::weak_ptr<const void> expired = std::make_shared<int>(0);
        if (c.only_expired) {
            m->wait_list = {expired};
        } else if (c.live_first) {
            m->wait_list = {live, expired};
        } else {
            m->wait_list = {expired, live};
        }
        EXPECT_EQ(m->is_busy(), c.busy);
        EXPECT_EQ(m->wait_list.size(), c.left);
        EXPECT_EQ(system->state().clamp_next, c.clamp);
    }
    m->wait_list.clear();
    // The hold word and a pending process return each make the object busy by themselves, with
    // nothing on the wait list, so they are raised one at a time.
    system->main_state.hold_word = 1;
    EXPECT_TRUE(m->is_busy());
    system->main_state.hold_word = 0;
    system->main_state.process_return = 1;  // its process is not on top
    EXPECT_TRUE(m->is_busy());
    system->main_state.process_return = 0;
    EXPECT_FALSE(m->is_busy());
    (void)suicider::suicide(*m);
}

// Idle needs both a time past the threshold and saved counters equal to the system's. At exactly
// 100.5 the answer is still no; the next representable double above it is enough.
TEST_F(BattleMain, IdleOnlyStrictlyPastTheThresholdWithTheCountersSaved) {
    auto m = make_main(system.get(), &system->main_state.saved_turns);
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    m->turn.idle_threshold = 100.5;
    fake_now = 100.5;
    EXPECT_FALSE(m->is_idle());
    fake_now = std::nextafter(100.5, 200.0);
    EXPECT_TRUE(m->is_idle());
    // One count of difference means a step has not been processed yet, and that alone ends
    // idleness although the time has passed.
    system->main_state.saved_turns.enemy += 1;
    EXPECT_FALSE(m->is_idle());
    (void)suicider::suicide(*m);
}

// The start of a turn hangs on the rise of active_flag, but a rise alone is not enough: the flag
// also falls and rises around a presentation inside one turn. A command run in between is what
// makes the next rise a new turn.
TEST_F(BattleMain, ThePlayersTurnStartsOncePerCommand) {
    auto player = add_player();
    probe_main& m = make_probe();
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    const auto flags = [&] { return std::pair{system->turn.flag3, system->turn.flag4}; };
    // Raising the hold word makes the object busy, so one update drops the flag; clearing it lets
    // the next update raise the flag again. The turn counters are not touched, so any start seen
    // afterwards comes from the rise.
    const auto fall_and_rise = [&] {
        system->main_state.hold_word = 1;
        m.update(info);
        ASSERT_FALSE(m.turn.active_flag);
        system->main_state.hold_word = 0;
        m.update(info);
        ASSERT_TRUE(m.turn.active_flag);
    };
    system->turn.flag3 = system->turn.flag4 = 0;
    // The serial is read first and compared by difference, as it carries on from whatever ran
    // before.
    const uint64_t serial = dunvel::battle::command_serial();
    m.update(info);
    ASSERT_TRUE(m.turn.active_flag);
    EXPECT_EQ(flags(), std::pair(uint8_t{1}, uint8_t{1})) << "the floor's first turn starts";
    EXPECT_EQ(dunvel::battle::command_serial(), serial + 1);

    // A presentation between two rises of the same turn starts nothing.
    system->turn.flag3 = system->turn.flag4 = 0;
    fall_and_rise();
    EXPECT_EQ(flags(), std::pair(uint8_t{0}, uint8_t{0}));
    EXPECT_EQ(dunvel::battle::command_serial(), serial + 1);

    // After a command the next rise is the next turn.
    act::order_list_t orders;
    m.run_event_step(orders, *player, false, nullptr, true);
    // Saving the counters by hand marks the step as processed, so the rise that follows is not put
    // off by after-step work.
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    system->turn.flag3 = system->turn.flag4 = 0;
    fall_and_rise();
    EXPECT_EQ(flags(), std::pair(uint8_t{1}, uint8_t{1}));
    (void)suicider::suicide(m);
}

// Kept at namespace scope because the saver hook takes a plain function.
int status_saves = 0;
void count_status_save(bool, bool) { ++status_saves; }

// A refresh marked while the battle was busy (the camp's lower menu after an
// action, every command runner) is drawn by the first idle frame of the
// player's turn, and only once.
TEST_F(BattleMain, APendingStatusRefreshIsDrawnByTheNextIdleFrameOnce) {
    add_player();
    probe_main& m = make_probe();
    const dunvel::scoped_hook saver(&set_status_saver, &count_status_save);
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    // Brings the player's turn up first, so that anything this first update draws is over before
    // the counter, clamp_next and the log are cleared.
    m.update(info);
    ASSERT_TRUE(m.turn.active_flag);
    status_saves = 0;
    system->state().clamp_next = 0;
    services.log.commands.clear();

    refresh_status_window(false, false, false);
    EXPECT_EQ(status_saves, 0) << "a mark alone draws nothing";
    m.update(info);
    EXPECT_EQ(status_saves, 1);
    EXPECT_FALSE(status_refresh_pending());
    EXPECT_EQ(system->state().clamp_next, 1);
    EXPECT_TRUE(logged("clear actor flags"));
    m.update(info);
    EXPECT_EQ(status_saves, 1) << "drawn once per mark";
    (void)suicider::suicide(m);
}

// The factor is 1 when the player may act and neither skip nor the console is on; in the other
// states tried here it is 5. Asking at factor 1 also lets go of step_release, so the question has
// a side effect.
TEST_F(BattleMain, SpeedIsOneOnlyWhileThePlayerMayActWithoutSkip) {
    add_player();
    drive_main(*system);
    auto m = std::dynamic_pointer_cast<main_t>(system->driver.lock());
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    m->update(info);
    ASSERT_TRUE(m->turn.active_flag);
    system->lifetime.step_release = std::make_shared<int>(0);
    EXPECT_EQ(system->fast_forward_factor(), 1.0);
    EXPECT_FALSE(system->lifetime.step_release);

    services.skip = true;
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    services.skip = false;
    services.console = true;
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    services.console = false;

    // The enemies' turn: the system holds the battle and the flags fall.
    system->main_state.hold_word = 1;
    m->update(info);
    EXPECT_FALSE(m->turn.active_flag);
    EXPECT_EQ(system->fast_forward_factor(), 5.0);
    (void)suicider::suicide(*m);
}

// The keys go in as 5, 1, 3 and come out as 1, 3, 5, which shows up as values 10, 30, 50. The
// follow-up is added last and still runs first. Four rounds are needed: one for the queue and
// three for the skills.
TEST_F(BattleMain, QueuesRunOnePerFreeFrameThePlayerQueueFirstThenTheHeapBySmallestKey) {
    add_player();
    probe_main& m = make_probe();
    for (const uint32_t key : {5u, 1u, 3u}) {
        auto record = std::make_unique<system_t::delayed_skill_t>();
        record->skill = info::skillinf_t(skill_bytes);
        record->key = key;
        record->value = static_cast<int32_t>(key) * 10;
        system->queues.delayed_skills.push_back(std::move(record));
    }
    system->queues.player_follow_ups.push_back({});
    for (int i = 0; i < 4; ++i) {
        m.update(info);
        m.update(info);  // busy: nothing more starts in this frame
        // Plays out the occupying node; without this the object would stay busy and the next round
        // would start nothing.
        screen().run();
    }
    EXPECT_EQ(m.runs, (std::vector<std::string>{"queue", "skill 10", "skill 30", "skill 50"}));
    EXPECT_TRUE(system->queues.delayed_skills.empty());
}

// A count of 3 gives three free frames with a command in each, noted as 2, 1, 0. The repeat object
// outlives its last command; the following update removes it and goes on to the after-step, which
// was due all along but had to wait.
TEST_F(BattleMain, ARepeatRunsOncePerFreeFrameThenTheAfterStepOnce) {
    auto player = add_player(1, 1);
    auto other = add_enemy(kOther, 5, 5);
    probe_main& m = make_probe();
    system->main_state.saved_turns = {0, 0};  // the step's processing is due
    m.commands.repeat = std::make_unique<repeat_t>();
    m.commands.repeat->count = 3;
    // The first command moves this unit from (5, 5) to (6, 5) and turns it to face the way it
    // moved. The entry whose unit does not exist is dropped with it, so the placements end up
    // empty.
    m.commands.repeat->placements[static_cast<int32_t>(other->id())] = {6, 5};
    m.commands.repeat->placements[999] = {2, 2};  // a unit that is gone
    for (int i = 0; i < 3; ++i) {
        frame(m);
        screen().run();
        EXPECT_EQ(m.after_steps, 0) << "frame " << i;
    }
    EXPECT_EQ(m.runs, (std::vector<std::string>{"repeat 2", "repeat 1", "repeat 0"}));
    EXPECT_EQ(other->cell_area().x0, 6);
    EXPECT_EQ(other->dir(), 2);  // toward +x
    EXPECT_TRUE(m.commands.repeat->placements.empty());
    EXPECT_EQ(m.after_step.trail.size(), 1u);  // the player did not move after the first
    m.update(info);
    EXPECT_FALSE(m.commands.repeat);
    // The after-step processing runs its phases until the counters are saved.
    EXPECT_GE(m.after_steps, 1);
    EXPECT_EQ(system->main_state.saved_turns.player, static_cast<int32_t>(system->turn.player));
}

// A phase that makes no progress is tried once per update and ends it, so two updates give exactly
// two tries. Looping until the work was done would never return here.
TEST_F(BattleMain, AStuckAfterStepEndsTheFrame) {
    add_player();
    probe_main& m = make_probe();
    m.stuck = true;
    // A record left from a step makes the after-step due, so no command has to be run first.
    m.after_step.record = std::make_shared<main_t::lowers_t>();
    m.update(info);
    EXPECT_EQ(m.after_steps, 1);
    m.update(info);
    EXPECT_EQ(m.after_steps, 2);
}

// The reservation counts down from 2: the first update, with the enemy alive, lowers it to 1 and
// asks nothing. Once the enemy has left the map, two more rises of the turn give one query and
// leave the counter at 0, so the second rise does not raise the event again.
TEST_F(BattleMain, AReservedWinEventRaisesOnceAfterTheLastEnemyDies) {
    add_player();
    auto enemy = add_enemy();
    probe_main& m = make_probe();
    system->main_state.saved_turns = {static_cast<int32_t>(system->turn.player), static_cast<int32_t>(system->turn.enemy)};
    system->main_state.clear_counter = 2;
    m.update(info);
    EXPECT_EQ(system->main_state.clear_counter, 1);
    EXPECT_EQ(count_logged("query"), 0);

    // The test still holds the enemy, so its absence from the map is what ends the fight, not its
    // destruction.
    system->units.erase(static_cast<int32_t>(enemy->id()));
    m.update(info);  // the turn goes on: the check waits for the next one
    EXPECT_EQ(count_logged("query"), 0);
    for (int turn = 0; turn < 2; ++turn) {
        system->main_state.hold_word = 1;
        m.update(info);
        EXPECT_FALSE(m.turn.active_flag);
        system->main_state.hold_word = 0;
        m.update(info);
        screen().run();
    }
    EXPECT_EQ(count_logged("query win_event"), 1);
    EXPECT_EQ(system->main_state.clear_counter, 0);
}

// With no player in the battle, the update takes the floor as lost. Under the finish flag the
// object leaves its owner at once and dies with the test's pointer. Otherwise it stays with its
// owner, busy behind the question, until the answer ends it.
TEST_F(BattleMain, LosingAsksWithTheNameOrEndsSilentlyWithTheFinishFlag) {
    data::set_ivalue(0, 7);
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish);
        services.log.commands.clear();
        system->switches.finish_asap = finish ? 1 : 0;
        // The core's dispatch holds the object for the call, as this test does.
        probe_main& m = make_probe();
        std::weak_ptr<main_t> watch = main;
        m.update(info);
        if (finish) {
            EXPECT_EQ(m.suicider::node_t::owner(), nullptr);
            EXPECT_EQ(count_logged("ask"), 0);
            main.reset();
            EXPECT_TRUE(watch.expired());
            continue;
        }
        // The owner still holds the object after this, so the plain reference m stays valid until
        // the question is answered.
        main.reset();
        ASSERT_FALSE(watch.expired());
        // Filling "%s fell %d%% %" puts the name in for the first mark, leaves %d as text, turns
        // the doubled percent sign into one, and keeps the lone one at the end.
        EXPECT_TRUE(logged("ask Hero fell %d% % | Show the log?"));
        EXPECT_TRUE(m.is_busy());
        m.update(info);
        EXPECT_EQ(count_logged("ask"), 1);  // armed once
        screen().answer();
        EXPECT_TRUE(watch.expired());
    }
}

// The message is not handed to a real formatter, so marks without an argument are harmless text.
// The later %s, %n and %x stay as written, and "%%s" becomes "%s" without being filled.
TEST_F(BattleMain, TheLoseMessageFillsOnlyItsFirstName) {
    data.write("btText", battletest::document(R"({"0": {"26": "%s and %s %n %x %%s"}})"));
    btText::reset();
    EXPECT_EQ(lose_message(string_t("A")).str(), "A and %s %n %x %s");
}

// The greeting is remembered by the floor's serial in the dungeon data, not in the main object.
// The second visit makes a new object on the same serial 1005, so the voice is heard once in
// total.
TEST_F(BattleMain, ABossGreetsOncePerFloorOfTheVisit) {
    data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_row(kSmall, 1, 0, 0) +
                                            "45 0 1 1 0 0 0 0 0 0  0 0 0 0 0  0  32 0 0 0 0 0\n"));
    // The new unit row has to be loaded before the units are made, since the boss below is built
    // from record 45.
    reload();
    data::reset_game_data();
    ASSERT_TRUE(data::dungeon_data().parsed());
    add_player();
    auto boss = make(45, 4, 4, 0x200, &battle());
    battle().units[static_cast<int32_t>(boss->id())] = boss;
    // Checks that the 32 written in the row arrived as the flag 0x20, so a slip in the columns
    // fails here and not as a missing greeting.
    ASSERT_EQ(boss->info().flags_a(), 0x20);
    services.unit_voices = {0x01000005};
    system->floor_record->floor_type = 3;
    system->floor_record->serial = 1005;
    for (int visit = 0; visit < 2; ++visit) {
        system->main_state.floor_entry = 1;
        probe_main& m = make_probe();
        m.update(info);
        EXPECT_TRUE(m.turn.active_flag);
        (void)suicider::suicide(m);
        main.reset();
    }
    ASSERT_EQ(sound.random_voices.size(), 1u);
    EXPECT_EQ(sound.random_voices[0], std::vector<uint32_t>{0x01000005});
    EXPECT_EQ(data::dungeon_data().parsed()->greeted_floor, 1005);
}

// Six updates of a tenth of a second with one extra-turn value give a single refresh; raising the
// value gives one more.
TEST_F(BattleMain, ConditionIconsRefreshOncePerExtraTurnValue) {
    add_player();
    probe_main& m = make_probe();
    info.dt = 0.1;
    for (int i = 0; i < 6; ++i) m.update(info);
    EXPECT_EQ(count_logged("icons"), 1);
    ++system->turn.extra;
    for (int i = 0; i < 6; ++i) m.update(info);
    EXPECT_EQ(count_logged("icons"), 2);
}

// An exclamation is shown and taken out of the set in the same update, and the idle events then
// wait on the clock. At 0.79 seconds they are still held; at 0.81 they run again.
TEST_F(BattleMain, TheExclamationHoldsTheIdleEventsForPointEightSeconds) {
    battle().floor_map->map = std::make_unique<stratum::implement_t>(
        nullptr, nullptr, testsupport::ascii_generator({"#####", "#...#", "#...#", "#####"}));
    add_player(1, 1);
    probe_main& m = make_probe();
    m.update(info);
    EXPECT_EQ(m.captures, 1);
    system->main_state.exclamations.insert(1);
    m.update(info);
    EXPECT_TRUE(logged("exclamation 1 1"));
    EXPECT_TRUE(system->main_state.exclamations.empty());
    // Read after the exclamation's own update, so it does not matter whether that update reached
    // the idle events.
    const int held = m.captures;
    fake_now += 0.79;
    m.update(info);
    EXPECT_EQ(m.captures, held);
    fake_now += 0.02;
    m.update(info);
    EXPECT_EQ(m.captures, held + 1);
}

// Without a main object, or with one that has nothing in hand, main_flag is false; a pending
// repeat makes it true. on_initialized acts while the hold exists and drops it, so a repeated call
// does nothing. Without a player it still sets the flag but starts no command.
TEST_F(BattleMain, SystemOperationsAskTheMainObjectAndInitialiseOnce) {
    EXPECT_FALSE(system->party.has_player());
    EXPECT_FALSE(system->main_flag());
    probe_main& m = make_probe();
    EXPECT_FALSE(system->main_flag());
    m.commands.repeat = std::make_unique<repeat_t>();
    EXPECT_TRUE(system->main_flag());

    // Without a player only the flag rises.
    system->lifetime.initialisation_hold = std::make_shared<int32_t>(0);
    const uint64_t serial = dunvel::battle::command_serial();
    system->on_initialized();
    EXPECT_FALSE(system->lifetime.initialisation_hold);
    EXPECT_EQ(system->main_state.initialised, 1);
    EXPECT_EQ(dunvel::battle::command_serial(), serial);
    EXPECT_TRUE(screen().of("end_regard").empty());

    add_player();
    EXPECT_TRUE(system->party.has_player());
    // The first call used up the hold, so it has to be set again before the player's case can run.
    system->lifetime.initialisation_hold = std::make_shared<int32_t>(0);
    system->on_initialized();
    EXPECT_EQ(dunvel::battle::command_serial(), serial + 1);
    EXPECT_EQ(screen().of("end_regard").size(), 1u);
    EXPECT_TRUE(logged("marker 0"));
    system->on_initialized();  // the hold has gone: nothing more
    EXPECT_EQ(dunvel::battle::command_serial(), serial + 1);
}

TEST_F(BattleMain, PointerMeetsTheGroundAtItsCellAndDirection) {
    stratum::set_floor_size(10, 10);
    // Clip x = world x / 50, clip y = world z / 50, depth = world y: the
    // ray under a pixel falls straight down.
    auto& d3d = graphic_services::d3d();
    // The view, projection and viewport are shared graphics state, so they are copied here and put
    // back at the end for later tests.
    const D3DXMATRIXA16 saved_view = d3d.view, saved_projection = d3d.projection;
    D3DXMatrixIdentity(&d3d.view);
    d3d.projection = D3DXMATRIX(1.0f / 50, 0, 0, 0, 0, 0, 1, 0, 0, 1.0f / 50, 0, 0, 0, 0, 0, 1);
    const auto viewport = graphic::default_viewport();
    const D3DVIEWPORT9 saved_viewport = *viewport;
    *viewport = {0, 0, 100, 100, 0.0f, 1.0f};
    auto m = make_main(system.get(), &system->main_state.saved_turns);

    struct case_t {
        int mx, my;
        int32_t cx, cy, direction;
    };
    // The cursor stands at pixel centres p = m + 0.5: world x = (p / 50 - 1) * 50,
    // z = (1 - q / 50) * 50; grid x = x / 5 + 5 = p / 5 - 5, grid y =
    // 9 - (z / 5 + 5) = q / 5 - 6. The player stands on (1, 1).
    const case_t cases[] = {
        {50, 50, 5, 4, 3},  // grid (5.1, 4.1): offset (4, 3)
        {30, 65, 1, 7, 4},  // grid (1.1, 7.1): straight down
        {37, 37, 2, 2, 3},  // grid (2.5, 1.5): halves to even
        {28, 36, 1, 1, 5},  // the own cell: (0.7, 1.3) against its centre (1, 1): south-west
    };
    auto player = add_player(1, 1);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.mx);
        input_shell.mouse = {c.mx, c.my};
        // The cursor takes over the mouse position when it is updated, so this has to come between
        // setting the mouse and tracking.
        system->cursor().update();
        m->track_pointer(info, player.get());
        EXPECT_EQ(m->pointer->cell.x, c.cx);
        EXPECT_EQ(m->pointer->cell.y, c.cy);
        EXPECT_EQ(m->pointer->direction, c.direction);
    }
    // Without a player there is nothing to measure from: the angle is not a number, which gives
    // direction -1.
    m->track_pointer(info, nullptr);
    EXPECT_TRUE(std::isnan(m->pointer->angle));
    EXPECT_EQ(m->pointer->direction, -1);

    // The missing-cell value is printed as it stands and not shifted into script coordinates, with
    // -1 for the index. For the real cell (3, 4) below, the script grid is two less on both axes,
    // (1, 2), and the index on a floor ten wide is 4 * 10 + 3 = 43.
    m->pointer->cell = {stratum::no_cell_coord, stratum::no_cell_coord};
    string_t text;
    m->debug_overlay(text);
    EXPECT_EQ(text.str().rfind("grid(-2147483648,-2147483648) internal(-2147483648,-2147483648:-1)", 0), 0u)
        << text.str();
    m->pointer->cell = {3, 4};
    m->debug_overlay(text);
    EXPECT_EQ(text.str().rfind("grid(1,2) internal(3,4:43)", 0), 0u) << text.str();

    (void)suicider::suicide(*m);
    *viewport = saved_viewport;
    d3d.view = saved_view;
    d3d.projection = saved_projection;
}

}  // namespace
