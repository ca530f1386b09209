// The battle main object's player input on drawn floors: the latches, the
// held-direction walk and its refusals, the act and stay keys, auto-face,
// the menus and skill keys, the reach highlight and the question boxes that
// end a floor. Time is a virtual clock; the devices are the fake ones.
#include "rule_floor.h"
#include "support/battle_test_util.h"

#include "battle/main/battle_main.h"
#include "data/bt_text.h"
#include "battle/main/keycfg.h"
#include "battle/main/main_links.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/floor/stratum_grid.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace battle_main_input_test {

using namespace ruletest;

// Seconds. A test moves time by assigning to this variable, so each delay or expiry below is
// reached exactly and without waiting.
double fake_now = 100.0;
double fake_clock() { return fake_now; }

// A main object that notes the requests it is asked to build and the skill
// keys it is asked to use, instead of running them.
class probe_main : public main_t {
public:
    using main_t::main_t;
    // Returning true reports the command as built, yet none of its effects happen: the player
    // stays put and the command kind is left alone. Tests that need those effects use a plain
    // main_t or call main_t::build_command by its qualified name.
    bool build_command(advance_info&, const command_request_t& request) override {
        built.push_back(request);
        return true;
    }
    // Keeps the id exactly as the key gave it; finding the skill row for that id belongs to the
    // base member, which has its own test below.
    bool use_skill_key(advance_info&, int32_t skill_id) override {
        skills.push_back(skill_id);
        return true;
    }
    std::vector<command_request_t> built;
    std::vector<int32_t> skills;
};

// The dungeon's item-action interface: answers as told, notes what it was asked.
struct fake_io final : field_io_i {
    // The defaults let a skill use succeed. A test gets a refusal by clearing usable or by setting
    // result to -1.
    bool usable = true;
    int32_t result = 6;
    // Filled by skill_usable alone, so it holds the row ids the main object looked up, including
    // those that were then refused.
    std::vector<int32_t> asked;
    std::vector<std::weak_ptr<const void>> captions;
    bool skill_usable(const info::skillinf_t& skill) override {
        asked.push_back(skill.id());
        return usable;
    }
    int32_t use_skill(const info::skillinf_t&) override { return result; }
    // Keeps a weak reference, so noting a node does not prolong its life and a test can still see
    // it expire.
    void show_caption_for(const std::weak_ptr<const void>& node) override { captions.push_back(node); }
    logic::floor_pickup_t pick_up_at(unit::unit_t&, int32_t) override { return {}; }
};

// Gives each test a virtual clock, key bindings and small data tables. A test draws a floor, adds
// a player, then makes the main object through make_probe or ready_probe, and either drives update
// or calls a single reader directly.
class BattleInput : public RuleFloorFixture {
protected:
    void SetUp() override {
        RuleFloorFixture::SetUp();
        main_clock_hook.emplace(&set_main_clock, &fake_clock);
        fake_now = 100.0;
        // The hold timing, the mouse walk time and the key stacks live outside the main object, so
        // they would carry over from one test to the next. TearDown clears them again.
        hold_walk() = {};
        mouse_walk_time() = 0.0;
        input_info::key_stacks() = {};
        data.write("btText", battletest::document(
                                 R"({"0": {"137": "Cannot act", "138": "Bound", "29": "Show the log?"},
                                     "2": {"6": ""}})"));
        btText::reset();
        // The player's basic action without a row of its own (0x220000F1)
        // reaches two cells straight ahead in every facing.
        data.write("btRange", datatest::document(R"({"570425585": {"1": [0, [0, -1, 0, -2], [1, -1, 2, -2]]}})"));
        // The table is unloaded after the write so that the next lookup reads the new row. Its key
        // 570425585 is 0x220000F1 in decimal; the offsets are x, z pairs, (0, -1) and (0, -2) for
        // a straight facing and (1, -1) and (2, -2) for a diagonal one.
        rangeinf_t::unload_table();
        // The added rows leave a gap at 0x10000051. The skill key tests depend on it: an id that
        // falls in the gap must resolve to the row below, 0x10000050.
        data.write("btSkill", datatest::fld_file(rule_skills() + R"(
0x10000050 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
0x10000052 0  0    0      0     0     4    0          0           0           0           0  nan nan nan nan 0   0   0   0    0    0
)"));
        reload_rules();
        // As the tests use them, action 2 acts, 5 is the diagonal lock, 6 the turn mode, 7 the
        // menu, and 12 to 14 are skill keys. Action 4, the stay key, is not set here; tests that
        // need it bind it themselves.
        keys.binding(1)->key = 'A';
        keys.binding(2)->key = 'Z';
        keys.binding(3)->key = 'D';
        keys.binding(5)->key = 'X';
        keys.binding(6)->key = 'C';
        keys.binding(7)->key = 'M';
        keys.binding(12)->key = '1';
        keys.binding(13)->key = '2';
        keys.binding(14)->key = '3';
        // Overlaps are worked out from keys that actions share, so this has to follow the
        // bindings. A test that makes two actions share a key calls it again.
        keys.rebuild_overlaps();
        // The state in which player input is read. A command that is built sets accept_input to 0,
        // so a test that goes on afterwards has to set it back to 1.
        info.active = info.running = info.on_top = info.accept_input = 1;
        info.dt = 1.0 / 60.0;
        // Points into the battle's own cursor: what hold() writes through info is the same record
        // the battle sees.
        info.cursor = &battle().cursor();
    }
    void TearDown() override {
        // The main object goes first, while the links, the clock hook and the base fixture it
        // works with are still in place.
        main.reset();
        set_main_links({});
        input_info::cursor_owners().hide_pointer();
        hold_walk() = {};
        mouse_walk_time() = 0.0;
        input_info::key_stacks() = {};
        rangeinf_t::unload_table();
        btText::reset();
        main_clock_hook.reset();
        RuleFloorFixture::TearDown();
    }

    // Stores the unit in the battle under its own id. Tests that loop over several floors clear
    // the units and the party's current player before they add another. The default kind can act;
    // kObject gives a player who cannot.
    std::shared_ptr<unit::player_unit_t> add_player(int32_t x, int32_t z, int32_t dir = 0, int32_t kind = kSmall) {
        unit_init_t init = make_unit_init(&battle(), counter, info::find_unitinf(kind), x, z, dir, 0x01, {1, 2, 3, 4});
        auto u = std::make_shared<unit::player_unit_t>(init);
        battle().units[static_cast<int32_t>(u->id())] = u;
        return u;
    }
    // Makes the object and sets it as the system's driver, with the turn flags as the constructor
    // leaves them. The returned reference lasts while main holds the object, so it must not be
    // used after main.reset() or a second call.
    probe_main& make_probe() {
        auto made = pre_shared::make_self<probe_main>(system.get(), 0, &system->main_state.saved_turns);
        made->keycfg = &keys;
        system->driver = made;
        main = made;
        return *made;
    }
    // The object as the update leaves it while the player may act.
    probe_main& ready_probe() {
        probe_main& m = make_probe();
        // Set by hand so that a test can call a reader such as read_command_request straight away,
        // without first running update to start a turn.
        m.turn.active_flag = true;
        m.turn.no_result = true;
        return m;
    }
    // The pointer is weak and the reference owns nothing: it needs a screen that has been made and
    // that something else still keeps alive.
    dunvel::testing::fake_screen& screen() { return *services.last_screen.lock(); }
    // Directions run clockwise from 0, towards smaller z, in steps of an eighth turn: 2 is larger
    // x, 4 larger z, 6 smaller x. Direction 2 thus gives the angle pi/2. Event 2 is a fresh press
    // and -1 a hold that was already down; a release is hold(-1, 0).
    void hold(int32_t direction, int event = 2) {
        auto& d = info.cursor->direction;
        d.index = direction;
        d.event = event;
        d.angle = static_cast<float>(direction) * std::numbers::pi_v<float> / 4.0f;
    }
    bool played(const std::string& name) const {
        return std::find(sound.played.begin(), sound.played.end(), name) != sound.played.end();
    }
    // Looks for an entry equal to the whole line, for example "notice Cannot act", at any position
    // in the log.
    bool logged(const std::string& line) const {
        const auto& c = services.log.commands;
        return std::find(c.begin(), c.end(), line) != c.end();
    }

    // The main object keeps a plain pointer to this, so it is declared before main and outlives
    // it.
    data::KEYCFG keys;
    advance_info info;
    std::shared_ptr<main_t> main;

private:
    // Optional so that TearDown can end the hook at a chosen point, after the main object is let
    // go and before the base fixture is torn down.
    std::optional<dunvel::scoped_hook> main_clock_hook;
};

using request_t = main_t::command_request_t;

// The two waits lie on either side of the 0.3 second limit. In both rounds an act press and two
// skill presses are latched while the screen is busy, so the test also shows that the act wins
// over the skill key.
TEST_F(BattleInput, APressWhileBusyActsOnlyIfTheBattleIsReadyWithinPointThreeSeconds) {
    for (const double wait : {0.2, 0.4}) {
        SCOPED_TRACE(wait);
        // The rounds share one battle, so the former player has to go before a new floor is drawn.
        battle().units.clear();
        battle().party.current_player.reset();
        (void)floor({"#####", "#...#", "#####"});
        add_player(1, 1);
        probe_main& m = make_probe();
        // The saved turns name the player's side first and the enemy's second. Tests that expect
        // update to yield a command set this list; those that start from ready_probe set the turn
        // flags instead.
        battle().main_state.saved_turns = {static_cast<int32_t>(battle().turn.player), static_cast<int32_t>(battle().turn.enemy)};
        // The screen counts as busy for as long as this object lives, because the main lane waits
        // on a watch of it. Dropping it and stepping the screen makes the battle ready.
        auto presentation = std::make_shared<int>(0);
        (void)screen().main->push(screen().wait_watch(presentation));

        // Each press takes a full cycle of update and poll, then a release. The poll closes the
        // sub-step, so the next update can tell a new press from a key that is still down.
        devices.press('Z');
        m.update(info);
        poll();
        devices.release('Z');
        m.update(info);
        poll();
        // A second press of another skill key overwrites the first.
        devices.press('1');
        m.update(info);
        poll();
        devices.release('1');
        devices.press('2');
        m.update(info);
        poll();
        devices.release('2');
        EXPECT_TRUE(m.built.empty()) << "busy";

        // The clock stood still during all the presses, so both latches are now exactly this old:
        // 0.2 seconds is still fresh, 0.4 has expired.
        fake_now += wait;
        presentation.reset();
        screen().step();
        m.update(info);
        // The direction -1 in the expected request means that the act names none of its own.
        if (wait < 0.3) {
            EXPECT_EQ(m.built, (std::vector<request_t>{{main_t::kActRequest, -1}}));
            EXPECT_TRUE(m.skills.empty()) << "no skill key in a sub-step that built a command";
        } else {
            EXPECT_TRUE(m.built.empty());
            EXPECT_TRUE(m.skills.empty());
        }
        // The clock has not moved, so in the 0.2 second round the latch would still be young
        // enough. An empty list shows that it was used up and did not merely expire.
        m.built.clear();
        m.update(info);
        EXPECT_TRUE(m.built.empty()) << "a latch is taken once";
        // Lets go of this round's object before the next round replaces the floor under it.
        main.reset();
    }
}

// Here the act key stays untouched, since a command built in the same sub-step would keep any
// skill key from being used.
TEST_F(BattleInput, TheSecondSkillKeyPressWinsTheLatch) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = make_probe();
    battle().main_state.saved_turns = {static_cast<int32_t>(battle().turn.player), static_cast<int32_t>(battle().turn.enemy)};
    auto presentation = std::make_shared<int>(0);
    (void)screen().main->push(screen().wait_watch(presentation));
    for (const int key : {'1', '2'}) {
        devices.press(key);
        m.update(info);
        poll();
        devices.release(key);
    }
    // Well inside the 0.3 second limit, so the latch is still good when the screen becomes free.
    fake_now += 0.1;
    presentation.reset();
    screen().step();
    m.update(info);
    // This id belongs to key '2'. It has no row of its own in the skill table, but the probe notes
    // the id before any row is looked up.
    EXPECT_EQ(m.skills, std::vector<int32_t>{0x10000051});
}

// A key shared by two actions counts for the menu when it is let go, not when it goes down. A
// release straight after a command may still belong to that command, so the first one is swallowed
// and clears the flag; the next one latches normally.
TEST_F(BattleInput, APressThroughAnOverlapReleaseRightAfterACommandIsDroppedOnce) {
    keys.binding(7)->key = 'A';  // the menu key shares action 1's key
    keys.rebuild_overlaps();
    ASSERT_FALSE(keys.binding(7)->key_overlaps.empty());
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = make_probe();
    auto presentation = std::make_shared<int>(0);
    (void)screen().main->push(screen().wait_watch(presentation));  // busy: the flag stays
    // Set by hand to the state a built command leaves behind.
    m.latches.just_acted = true;
    // Two identical presses: the first meets the flag and is dropped, the second finds it cleared
    // and is latched.
    for (const bool expect_latched : {false, true}) {
        devices.press('A');
        m.update(info);
        poll();
        devices.release('A');
        // The update after the release is the one that matters, as the shared key reports its
        // press there.
        m.update(info);
        poll();
        EXPECT_EQ(m.latches.menu.value.pressed != 0, expect_latched);
        EXPECT_FALSE(m.latches.just_acted);
    }
}

// The first step is due at 0.05 seconds plus k sub-steps of 1/60. With k = 1 that is 100.0667 on
// the clock, with k = 5 it is 100.1333.
TEST_F(BattleInput, TheFirstHeldStepWaitsPointZeroFiveSecondsAndOneOrFiveSubSteps) {
    struct case_t {
        bool fast_forward, always_skip;
        int k;
    };
    // Holding the left control key raises the count from one sub-step to five, unless the skip
    // setting is on, which brings it back to one.
    const case_t cases[] = {{false, false, 1}, {true, false, 5}, {true, true, 1}};
    (void)floor({"########", "#......#", "########"});
    auto player = add_player(1, 1, 2);
    probe_main& m = ready_probe();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.k);
        // Clears the step times so that each case begins with a fresh press, not with the gaps of
        // the case before.
        hold_walk() = {};
        fake_now = 100.0;
        services.skip = c.always_skip;
        if (c.fast_forward) devices.press(VK_LCONTROL);
        hold(2);
        // The first read yields no request, but it starts the delay; without it the later reads
        // would have nothing to count from.
        EXPECT_EQ(m.read_command_request(info), request_t{});
        const double first = 100.0 + 0.05 + c.k / 60.0;
        // One millisecond on either side, because 0.05 and k/60 have no exact binary form and a
        // check at the very instant could go either way.
        fake_now = first - 0.001;
        EXPECT_EQ(m.read_command_request(info), request_t{});
        fake_now = first + 0.001;
        EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kMoveRequest, 2}));
        // The second step waits longer than a player's tap lasts, the
        // third and later ones the held step gap: game time, whatever the
        // frame rate.
        EXPECT_EQ(m.read_command_request(info), request_t{});
        // Both gaps are exact in binary, so the step can be checked at the very instant it falls
        // due. They count from the moment the previous step was taken, here a millisecond after
        // its due time, not from when it was due.
        for (const double gap : {0.25, 0.125}) {
            const double next = fake_now + gap;
            fake_now = next - 0.001;
            EXPECT_EQ(m.read_command_request(info), request_t{});
            fake_now = next;
            EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kMoveRequest, 2}));
        }
        devices.release(VK_LCONTROL);
    }
    // Releasing the hold forgets the times.
    hold(-1, 0);
    (void)m.read_command_request(info);
    EXPECT_EQ(hold_walk().next_time, 0.0);
    EXPECT_EQ(hold_walk().first_time, 0.0);
}

// A press let go before its first step's delay still takes that one step,
// as it ends, and no more; into a wall it takes none and is spent. A hold
// that was already down when the floor came to wait owes nothing.
TEST_F(BattleInput, ATapLetGoBeforeItsFirstStepStillTakesOneStep) {
    (void)floor({"########", "#......#", "########"});
    // The free cell to the right serves the move cases, and the wall row at z = 0 serves direction
    // 0. The probe runs no move, so the player stands on (2, 1) in all three cases.
    auto player = add_player(2, 1, 2);
    probe_main& m = ready_probe();
    struct case_t {
        const char* name;
        int32_t direction;
        int first_event;
        request_t wanted;
    };
    const case_t cases[] = {
        {"a tap", 2, 2, {main_t::kMoveRequest, 2}},
        {"a tap into the wall", 0, 2, {}},
        {"a hold from before the floor waited", 2, -1, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        hold_walk() = {};
        fake_now = 100.0;
        // Event 2 makes the hold a new press, which is owed a step; -1 marks one that was down
        // beforehand.
        hold(c.direction, c.first_event);
        EXPECT_EQ(m.read_command_request(info), request_t{});
        // One sub-step is about 0.017 seconds, less than the shortest first delay of 0.067, so the
        // step has not come due when the direction is let go.
        fake_now += 1.0 / 60.0;
        hold(-1, 0);
        EXPECT_EQ(m.read_command_request(info), c.wanted);
        // A whole second exceeds every delay and gap, so a step still owed would show up now.
        fake_now += 1.0;
        EXPECT_EQ(m.read_command_request(info), request_t{});
        EXPECT_FALSE(hold_walk().tap_owed);
    }
}

// Uses a plain main_t, not the probe, so that the request goes on through the real build_command
// and its effects can be checked.
TEST_F(BattleInput, AHeldDirectionBuildsAMoveThroughTheUpdate) {
    (void)floor({"########", "#......#", "########"});
    add_player(1, 1, 2);
    auto made = pre_shared::make_self<main_t>(system.get(), 0, &system->main_state.saved_turns);
    made->keycfg = &keys;
    system->driver = made;
    main = made;
    main_t& m = *made;
    battle().main_state.saved_turns = {static_cast<int32_t>(battle().turn.player), static_cast<int32_t>(battle().turn.enemy)};
    hold(2);
    m.update(info);
    EXPECT_TRUE(m.turn.active_flag);
    // The first update starts the turn and the first-step delay, but it builds nothing yet.
    EXPECT_EQ(m.commands.last_command_kind, 0);
    // Longer than the first delay of 0.05 + 1/60, about 0.067 seconds.
    fake_now += 0.1;
    m.update(info);
    EXPECT_EQ(m.commands.last_command_kind, kMoveKind);
    EXPECT_TRUE(m.latches.just_acted);
    EXPECT_EQ(m.walk.last_move_time, fake_now);
    ASSERT_TRUE(battle().presentation.move_token);
    EXPECT_EQ(info.accept_input, 0) << "the command ends the input";
    // Running the queued work hands the move's token to the screen, which refers to it weakly; the
    // battle's presentation holds the token itself.
    ASSERT_TRUE(screen().run());
    ASSERT_EQ(screen().global_weak.size(), 1u);
    EXPECT_EQ(screen().global_weak[0].lock(), battle().presentation.move_token);
}

// Three refusals with three outcomes: an enemy in the way gives a stay that faces it, a wall gives
// no request but leaves a direction to turn to, and the diagonal lock gives neither.
TEST_F(BattleInput, RefusedWalksFaceTheEnemyRememberTheWallOrStopUnderTheDiagonalLock) {
    keys.binding(7)->key = 'A';  // action 1 shares a key: its overlap shows the suppression
    keys.rebuild_overlaps();
    const placed_t placed = floor({"######", "#..E.#", "######"});
    auto player = add_player(2, 1, 4);
    probe_main& m = ready_probe();

    hold(2);  // into the enemy
    (void)m.read_command_request(info);
    fake_now += 0.1;
    // The request carries direction 2, so the player turns to the enemy on (3, 1) where the walk
    // would have led.
    EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kStayRequest, 2}));
    EXPECT_EQ(keys.binding(1)->key_overlaps.front()->state, data::KEYCFG::overlapable_t::kSuppressed);
    // The enemy case has already answered the hold with a request, so nothing is left for
    // read_facing_request to take up.
    EXPECT_FALSE(m.walk.blocked_direction);

    // Without this the second hold would go on with the times of the first and not start its own
    // delay.
    hold_walk() = {};
    player->move_to(1, 1);
    hold(6);  // into the wall
    (void)m.read_command_request(info);
    fake_now += 0.1;
    EXPECT_EQ(m.read_command_request(info), request_t{});
    // The wall refusal travels through this field: read_command_request stores the direction and
    // read_facing_request takes it, which empties the field. The walk therefore has to be read
    // before the facing.
    ASSERT_TRUE(m.walk.blocked_direction);
    const main_t::facing_request_t facing = m.read_facing_request(info);
    EXPECT_EQ(facing.direction, 6);
    EXPECT_FALSE(facing.from_pointer);
    EXPECT_FALSE(m.walk.blocked_direction) << "taken once";

    // Under the diagonal lock an orthogonal hold neither walks nor turns;
    // the stay key still works.
    hold_walk() = {};
    // From (1, 1) direction 2 leads to the free cell (2, 1), so the lock alone can be what refuses
    // this walk.
    m.modifiers.diagonal_lock = true;
    hold(2);
    (void)m.read_command_request(info);
    fake_now += 0.1;
    EXPECT_EQ(m.read_command_request(info), request_t{});
    EXPECT_FALSE(m.walk.blocked_direction);
    // Turn mode would normally let a held direction turn the player; under the lock an orthogonal
    // one is still ignored.
    m.modifiers.turn_mode = true;
    EXPECT_EQ(m.read_facing_request(info).direction, -1);
    m.modifiers.turn_mode = false;
    keys.binding(4)->key = 'S';
    devices.press('S');
    // Direction 2 is still held, but the stay request carries -1: the locked direction does not
    // slip in through the stay key.
    EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kStayRequest, -1}));
}

// Actions 1 and 2 held together mean stay, unless the device on which action 1 is held has a stay
// key bound. In that case the act key keeps its plain meaning. The five rows cover both devices.
TEST_F(BattleInput, TheActKeyAloneActsWhereBothDevicesBindTheStayKey) {
    struct case_t {
        const char* name;
        // Zero means unbound, both here and for the button.
        uint8_t stay_key;
        int8_t stay_button;
        bool first_on_keyboard;  // else action 1 is held on the pad
        int32_t kind;
    };
    const case_t cases[] = {
        {"stay key on both devices", 'S', 4, true, main_t::kActRequest},
        {"stay key on both, action 1 on the pad", 'S', 4, false, main_t::kActRequest},
        {"no stay key", 0, 0, true, main_t::kStayRequest},
        {"stay key on the key board only, action 1 on the pad", 'S', 0, false, main_t::kStayRequest},
        {"stay key on the key board only, action 1 on it", 'S', 0, true, main_t::kActRequest},
    };
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    // Bindings count pad buttons from 1 while the device array counts from 0, so button 2 is
    // pad_buttons[1].
    keys.binding(1)->button = 2;  // pad button 1
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        keys.binding(4)->key = c.stay_key;
        keys.binding(4)->button = c.stay_button;
        keys.rebuild_overlaps();
        // Both devices are cleared, so that action 1 is held on just the one the case names.
        devices.release_all();
        devices.pad_buttons[1] = 0;
        devices.press('Z');
        if (c.first_on_keyboard)
            devices.press('A');
        else
            devices.pad_buttons[1] = 0x80;
        EXPECT_EQ(m.read_command_request(info), (request_t{c.kind, -1}));
    }
}

// The search starts one step clockwise of the current facing and comes to the facing itself last.
// A nearer enemy wins over an earlier direction; the order settles ties.
TEST_F(BattleInput, AutoFaceTakesTheNearestOfEightOrTheFirstClockwiseWithTheFacingLast) {
    struct case_t {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> enemies;
        int32_t facing;
        int32_t expected;
    };
    // The player stands on (3, 3); each facing reaches two cells ahead.
    const case_t cases[] = {
        {"all eight, the south-west one beside",
         {{3, 1}, {5, 1}, {5, 3}, {5, 5}, {3, 5}, {2, 4}, {1, 3}, {1, 1}},
         0,
         5},
        {"two", {{5, 3}, {1, 3}}, 4, 6},
        {"only in the facing", {{3, 5}}, 4, 4},
        {"none", {}, 4, -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        battle().units.clear();
        battle().party.current_player.reset();
        (void)floor({"#######", "#.....#", "#.....#", "#.....#", "#.....#", "#.....#", "#######"});
        auto player = add_player(3, 3, c.facing);
        // Each of these enemies stands within the two-cell reach that SetUp gives the basic
        // action, on one of the eight lines from the player.
        for (const auto& [x, z] : c.enemies) (void)plain(kEnemySide, x, z);
        probe_main& m = ready_probe();
        m.modifiers.auto_face = {1, 0};
        // With input off, neither a held direction nor the pointer can supply a facing.
        info.accept_input = 0;  // only auto-face answers
        EXPECT_EQ(m.read_facing_request(info).direction, c.expected);
        main.reset();
    }
}

// The order of calls matters: update_hover_target decides what the pointer is over, and
// update_pointer_nodes then turns the player and builds the marks from that answer.
TEST_F(BattleInput, TheHoverTargetIsSearchedOncePerPointerCellAndAClickActsTowardIt) {
    (void)floor({"#######", "#.....#", "#.....#", "#######"});
    auto player = add_player(1, 1, 4);
    auto enemy = plain(kEnemySide, 3, 1);  // in reach once the player faces east
    probe_main& m = ready_probe();
    main_t::direction_state_t& ds = m.direction_state;
    // The last pointer node holds the number of the cursor shape: 3 over a target, 2 over the
    // player.
    const auto shape = [&] { return *std::static_pointer_cast<int>(ds.pointer_nodes.back()); };
    input_info::cursor_owners().show_pointer();
    m.pointer->cell = {3, 1};
    // Turning depends on the pointer's screen position having changed, so it is moved to a
    // definite point here.
    m.pointer->screen = {10.0f, 10.0f};
    m.update_hover_target();
    ASSERT_TRUE(ds.hover_valid);
    EXPECT_FALSE(ds.hover_on_self);
    // The box runs from the cell to one past it on both axes: cell (3, 1) gives 3, 1, 4, 2.
    EXPECT_EQ((std::vector<int32_t>{ds.hover_rect[0], ds.hover_rect[1], ds.hover_rect[2], ds.hover_rect[3]}),
              (std::vector<int32_t>{3, 1, 4, 2}));
    // The same cell is not searched again.
    enemy->move_to(4, 2);
    m.update_hover_target();
    EXPECT_TRUE(ds.hover_valid);
    // Put back, so that the turn and the nodes that follow are checked against a target that is
    // really there.
    enemy->move_to(3, 1);
    m.update_pointer_nodes();
    EXPECT_EQ(player->dir(), 2) << "the pointer moved since the last turn";
    EXPECT_EQ(screen().of("turn").size(), 1u);
    ASSERT_EQ(ds.pointer_nodes.size(), 2u) << "the hover box and the shape";
    EXPECT_EQ(shape(), 3);
    EXPECT_FALSE(ds.cursor_idle);
    m.update_pointer_nodes();
    EXPECT_EQ(screen().of("turn").size(), 1u) << "a pointer that rests turns nobody";

    // A click latched on the target acts, facing the hover box.
    player->set_dir(0);
    // A cell is latched as x + z * width: (3, 1) on this floor 7 wide is 10. The time stamp is the
    // current one, so the latch is fresh.
    m.latches.cell = {fake_now, 3 + 1 * 7, 0};
    EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kActRequest, -1}));
    EXPECT_EQ(player->dir(), 2);

    // Over the player itself: shape 2, the cursor idle.
    m.pointer->cell = {1, 1};
    m.update_hover_target();
    EXPECT_TRUE(ds.hover_valid && ds.hover_on_self);
    m.update_pointer_nodes();
    EXPECT_EQ(shape(), 2);
    EXPECT_TRUE(ds.cursor_idle);
    // A hidden pointer hovers nothing.
    input_info::cursor_owners().hide_pointer();
    // The cell changes as well, so the result cannot come from the answer kept for (1, 1).
    m.pointer->cell = {3, 1};
    m.update_hover_target();
    EXPECT_FALSE(ds.hover_valid);
    m.update_pointer_nodes();
    EXPECT_TRUE(ds.pointer_nodes.empty());
}

// The first step comes at once on the press; the delay stands between it and the second one.
TEST_F(BattleInput, AHeldLeftButtonWalksTowardThePointerAfterTheFirstDelay) {
    (void)floor({"########", "#......#", "########"});
    add_player(1, 1, 2);
    probe_main& m = ready_probe();
    m.pointer->valid = true;
    // Direction and angle agree, as in hold(): 2 times pi/4 is pi/2.
    m.pointer->direction = 2;
    m.pointer->angle = std::numbers::pi_v<float> / 2.0f;
    devices.mouse_buttons[0] = 0x80;
    EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kMoveRequest, 2}));
    // Five sub-steps: the skip setting is off and the battle awaits input.
    const double next = 100.0 + 0.05 + 5.0 / 60.0;
    // That is about 100.133, the time before which the held button gives no further step.
    EXPECT_DOUBLE_EQ(mouse_walk_time(), next);
    // After the poll the button counts as held, no longer as newly pressed.
    poll();
    // read_command_request hands back a request without running it, so the kind that a move would
    // leave has to be set here. Walking on requires it.
    m.commands.last_command_kind = kMoveKind;  // what the move runner leaves
    EXPECT_EQ(m.read_command_request(info), request_t{});
    fake_now = next + 0.001;
    EXPECT_EQ(m.read_command_request(info), (request_t{main_t::kMoveRequest, 2}));
    m.commands.last_command_kind = kStayKind;  // a held stay does not turn into a walk
    EXPECT_EQ(m.read_command_request(info), request_t{});

    // Letting go clears both the command kind and the walk time, so the next press again steps at
    // once.
    devices.mouse_buttons[0] = 0;
    EXPECT_EQ(m.read_command_request(info), request_t{});
    EXPECT_EQ(m.commands.last_command_kind, 0);
    EXPECT_EQ(mouse_walk_time(), 0.0);
}

TEST_F(BattleInput, TurnModeComesFromItsKeyTheFourthButtonOrTheTurnOnlyRecordAndShowsTheOverlay) {
    struct case_t {
        const char* name;
        bool key, fourth;
        int turn_only_event;
        bool turn_mode;
    };
    const case_t cases[] = {
        {"nothing", false, false, 0, false},
        {"action 6", true, false, 0, true},
        {"the fourth button", false, true, 0, true},
        {"the turn-only record", false, false, 1, true},
    };
    (void)floor({"#####", "#...#", "#...#", "#####"});
    auto player = add_player(1, 1, 2);
    probe_main& m = ready_probe();
    stratum::implement_t& map = *battle().floor_map->map;
    // The cases run on one object, so each also checks that the mode and its overlay go away when
    // their source does. The last one leaves the turn-only record set, and the checks after the
    // loop rely on that.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        devices.release_all();
        if (c.key) devices.press('C');
        devices.mouse_buttons[3] = c.fourth ? 0x80 : 0;
        info.cursor->right_stick.event = c.turn_only_event;
        info.cursor->right_stick.index = c.turn_only_event ? 4 : -1;
        m.update_modifiers(info);
        EXPECT_EQ(m.modifiers.turn_mode, c.turn_mode);
        // Has to follow update_modifiers, because the overlay is shown or dropped according to the
        // turn mode just read.
        m.update_turn_overlay();
        EXPECT_EQ(m.overlays.turn_overlay != nullptr, c.turn_mode);
    }
    // The turn-only record turns the player at once.
    EXPECT_EQ(m.read_facing_request(info).direction, 4);
    m.turn_player(4, false);
    EXPECT_EQ(player->dir(), 4);
    ASSERT_TRUE(m.overlays.turn_overlay);
    // The rectangle is the player's cell, from (1, 1) to one past it. After the turn the overlay
    // must have been made anew for direction 4.
    EXPECT_EQ(m.overlays.turn_overlay->second, map.make_grid_dir({1, 1, 2, 2}, 4)) << "the arrows follow the facing";
    // The units' names show while the overlay lives.
    const auto& reveals = screen().footer_reveals;
    ASSERT_GE(reveals.size(), 2u);
    EXPECT_EQ(reveals[reveals.size() - 2].lock(), m.overlays.turn_overlay->first);
    devices.release_all();
    devices.mouse_buttons[3] = 0;
    info.cursor->right_stick.event = 0;
    info.cursor->right_stick.index = -1;
    m.update_modifiers(info);
    m.update_turn_overlay();
    // The screen holds these tokens weakly, so dropping the overlay is enough to end them; no
    // separate call hides the names.
    for (const auto& token : reveals) EXPECT_TRUE(token.expired()) << "the names hide with the overlay";

    devices.press('X');
    m.update_modifiers(info);
    EXPECT_TRUE(m.modifiers.diagonal_lock);
}

TEST_F(BattleInput, ARightClickOpensTheMenuOnReleaseEscapeAtOnceNeitherInTurnMode) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    // Plays one right click over two sub-steps and returns what the menu reader gave at the press
    // and at the release. Setting the pointer valid again before the release leaves its validity
    // at the press as the one thing that varies.
    const auto click = [&](bool valid_at_press) {
        m.pointer->valid = valid_at_press;
        devices.mouse_buttons[1] = 0x80;
        const int32_t at_press = m.read_menu_key(info, true).value;
        poll();
        m.pointer->valid = true;
        devices.mouse_buttons[1] = 0;
        const int32_t at_release = m.read_menu_key(info, true).value;
        poll();
        return std::pair{at_press, at_release};
    };
    EXPECT_EQ(click(true), (std::pair{0, 1}));
    EXPECT_EQ(click(false), (std::pair{0, 0})) << "the press began off the screen";

    // Escape answers on the press itself, unlike the right button.
    devices.press(VK_ESCAPE);
    EXPECT_EQ(m.read_menu_key(info, true).value, 1);
    poll();
    devices.release(VK_ESCAPE);
    poll();
    // In turn mode both ways are refused, on the press as well as on the release.
    m.modifiers.turn_mode = true;
    devices.press(VK_ESCAPE);
    EXPECT_EQ(m.read_menu_key(info, true).value, 0);
    poll();
    devices.release(VK_ESCAPE);
    EXPECT_EQ(click(true), (std::pair{0, 0}));
}

// Three openings in a row: no node comes back, a node comes back, and a node comes back but the
// interface has been taken away.
TEST_F(BattleInput, TheCampMenuOpensWithItsCaptionOrNothingWhenTheCampMakesNoNode) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    auto io = std::make_shared<fake_io>();
    // While this is null, the link returns a weak reference that is already expired, which is how
    // the facility reports that it made nothing.
    std::shared_ptr<int> node;
    bool take_io = false;
    std::vector<std::pair<int32_t, int32_t>> opened;
    main_links_t links;
    links.make_io = [&](main_t&) -> std::shared_ptr<field_io_i> { return io; };
    // The interface comes in by reference, so the facility may take it and leave the caller's
    // pointer empty; take_io plays that case.
    links.open_facility = [&](int32_t id, int32_t argument, std::shared_ptr<field_io_i>& given) {
        opened.emplace_back(id, argument);
        if (take_io) given.reset();
        return std::weak_ptr<const void>(node);
    };
    set_main_links(links);

    const uint64_t serial = battle::command_serial();
    m.open_camp_menu(info);
    EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
    // The serial goes up even though no menu came of it, since the interface is made before the
    // facility is asked.
    EXPECT_EQ(battle::command_serial(), serial + 1) << "a new interface";
    EXPECT_TRUE(sound.played.empty());
    // With no node there is nothing to wait for, so input must stay on; otherwise the player would
    // be stuck without a menu.
    EXPECT_TRUE(m.wait_list.empty());
    EXPECT_EQ(info.accept_input, 1);

    node = std::make_shared<int>(0);
    m.open_camp_menu(info);
    ASSERT_EQ(io->captions.size(), 1u);
    EXPECT_EQ(io->captions[0].lock(), node);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    // The object now waits on the menu, and the input stays off in the meantime.
    EXPECT_EQ(m.wait_list.size(), 1u);
    EXPECT_EQ(info.accept_input, 0);
    EXPECT_TRUE(m.latches.just_acted);

    // With the interface gone there is nothing left to ask for the caption, so the count of
    // captions stays at 1.
    take_io = true;
    m.open_camp_menu(info);
    EXPECT_EQ(io->captions.size(), 1u);
    EXPECT_EQ(screen().of("caption").size(), 1u) << "the floor's name instead";
}

TEST_F(BattleInput, AShortcutOpensTheCampsShortcutFacilityOnItsSlot) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    auto io = std::make_shared<fake_io>();
    auto node = std::make_shared<int>(0);
    std::vector<std::pair<int32_t, int32_t>> opened;
    main_links_t links;
    links.make_io = [&](main_t&) -> std::shared_ptr<field_io_i> { return io; };
    links.open_facility = [&](int32_t id, int32_t argument, std::shared_ptr<field_io_i>&) {
        opened.emplace_back(id, argument);
        return std::weak_ptr<const void>(node);
    };
    set_main_links(links);
    // Set beforehand so that the check below shows the opening clears it.
    m.latches.secondary = true;

    const uint64_t serial = battle::command_serial();
    m.open_shortcut_menu(info, 9);
    // The slot is passed on unchanged as the argument, 9 here, while 10 is the facility's id.
    EXPECT_EQ(opened, (std::vector<std::pair<int32_t, int32_t>>{{10, 9}}));
    EXPECT_EQ(battle::command_serial(), serial + 1) << "a new interface";
    EXPECT_FALSE(m.latches.secondary);
    EXPECT_TRUE(io->captions.empty()) << "the shortcuts list has no floor caption";
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    EXPECT_EQ(m.wait_list.size(), 1u);
    EXPECT_EQ(info.accept_input, 0);
}

TEST_F(BattleInput, ShortcutKeysAndThePadShiftStatesGiveTheirIndices) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    keys.shortcuts[2].key = 'K';
    devices.press('K');
    // Results count from 1, so shortcuts[2] gives 3 and 0 is left to mean no shortcut.
    EXPECT_EQ(m.read_shortcut_key(info, true).value, 3);
    poll();
    devices.release('K');
    poll();

    struct case_t {
        uint8_t first_button, analog;  // 1, 0: shift state 1; 0, 1: state 2
        unsigned button;               // from 0
        int32_t index;
    };
    // Shift state 1 gives the button plus one, held at 5: button 3 gives 4, buttons 4 and 5 both
    // give 5. State 2 lies five higher: button 0 gives 6, 3 gives 9 and 5 gives 10. Button 6 is
    // beyond the range and gives 0.
    const case_t cases[] = {{1, 0, 0, 1}, {1, 0, 3, 4}, {1, 0, 4, 5}, {1, 0, 5, 5},
                            {0, 1, 0, 6}, {0, 1, 3, 9}, {0, 1, 5, 10}, {0, 1, 6, 0}};
    devices.xinput.emplace();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.index);
        devices.xinput->first_button = c.first_button;
        devices.xinput->analog = c.analog;
        devices.pad.joystate.rgbButtons[c.button] = 0x80;
        const main_t::key_result_t read = m.read_shortcut_key(info, true);
        EXPECT_EQ(read.value, c.index);
        EXPECT_FALSE(read.via_overlap);
        // The button is let go and polled, so that the next case starts with a fresh press.
        devices.pad.joystate.rgbButtons[c.button] = 0;
        poll();
    }
    devices.xinput.reset();
}

TEST_F(BattleInput, ASkillKeyUsesTheLastRowNotAboveItsIdOrPlaysTheRefusal) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1);
    probe_main& m = ready_probe();
    auto io = std::make_shared<fake_io>();
    main_links_t links;
    links.make_io = [&](main_t&) -> std::shared_ptr<field_io_i> { return io; };
    set_main_links(links);
    // The base member, not the probe's.
    const auto use = [&](int32_t id) { return m.main_t::use_skill_key(info, id); };

    const uint64_t serial = battle::command_serial();
    EXPECT_TRUE(use(0x10000051));
    // 0x10000051 has no row, so the nearest one below it is asked about. The row 0x10000052 lies
    // above the id and is passed over.
    EXPECT_EQ(io->asked, std::vector<int32_t>{0x10000050});
    EXPECT_EQ(battle::command_serial(), serial + 1);
    EXPECT_EQ(info.accept_input, 0);
    EXPECT_TRUE(sound.played.empty());

    // The successful use switched the input off. It is turned on again so that the last check can
    // show that a refusal leaves it on.
    info.accept_input = 1;
    io->usable = false;
    EXPECT_FALSE(use(0x10000052));
    io->usable = true;
    // The second way to fail: the skill may be used, but its use returns -1. Both ways play the
    // same sound, hence the two entries expected below.
    io->result = -1;
    EXPECT_FALSE(use(0x10000052));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003", "se003"}));
    EXPECT_EQ(info.accept_input, 1);
}

TEST_F(BattleInput, AMoveOfAPlayerWhoCannotActShowsTheNotice) {
    (void)floor({"#####", "#...#", "#####"});
    add_player(1, 1, 2, kObject);
    probe_main& m = ready_probe();
    // The request is refused although the cell to the right is free: what counts is that this
    // player's kind cannot act.
    EXPECT_FALSE(m.main_t::build_command(info, {main_t::kMoveRequest, 2}));
    EXPECT_TRUE(logged("notice Cannot act"));
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    // The notice is something to wait for, yet no command was built, so just_acted stays false.
    EXPECT_EQ(m.wait_list.size(), 1u);
    EXPECT_FALSE(m.latches.just_acted);
    // An empty request is turned down as well, so callers may pass on whatever a reader returned.
    EXPECT_FALSE(m.main_t::build_command(info, {main_t::kNoRequest, -1}));
}

TEST_F(BattleInput, TheReachHighlightShowsPointOneSecondAfterACommandlessSubStepWithATargetAhead) {
    (void)floor({"#######", "#.....#", "#.....#", "#######"});
    auto player = add_player(1, 1, 2);
    (void)plain(kEnemySide, 3, 1);  // two cells east
    probe_main& m = ready_probe();

    // The argument tells whether this sub-step built a command. The first call without one starts
    // the delay.
    m.update_reach_highlight(false);
    EXPECT_FALSE(m.overlays.reach_highlight.drawer);
    fake_now += 0.05;
    m.update_reach_highlight(false);
    EXPECT_FALSE(m.overlays.reach_highlight.drawer);
    // Together with the 0.05 before, 0.11 seconds have passed, just over the 0.1 needed.
    fake_now += 0.06;
    m.update_reach_highlight(false);
    ASSERT_TRUE(m.overlays.reach_highlight.drawer);
    stratum::implement_t& map = *battle().floor_map->map;
    // Cells (2, 1) and (3, 1) of a floor 7 wide.
    EXPECT_EQ(m.overlays.reach_highlight.drawer, map.grid_points_draw({9, 10}, 0xFFFFD680u));

    // Turned away from the target: the highlight goes at once.
    player->set_dir(6);
    m.update_reach_highlight(false);
    EXPECT_FALSE(m.overlays.reach_highlight.drawer);
    // The clock has not moved, yet the highlight is back at once: turning away hides it without
    // starting the delay again.
    player->set_dir(2);
    m.update_reach_highlight(false);
    EXPECT_TRUE(m.overlays.reach_highlight.drawer);
    // A command hides it and the delay starts again.
    m.update_reach_highlight(true);
    EXPECT_FALSE(m.overlays.reach_highlight.drawer);
    m.update_reach_highlight(false);
    EXPECT_FALSE(m.overlays.reach_highlight.drawer);
}

TEST_F(BattleInput, QuestionBoxes) {
    (void)floor({"#####", "#...#", "#####"});
    auto player = add_player(1, 1);
    probe_main& m = ready_probe();
    struct left_t {
        int32_t value;
        std::weak_ptr<unit::unit_t> unit;
    };
    std::vector<left_t> left;
    std::vector<std::weak_ptr<const void>> animated;
    main_links_t links;
    links.leave_floor = [&](const std::weak_ptr<main_t>&, int32_t value, bool, const std::weak_ptr<unit::unit_t>& unit,
                            const push_target_t&) { left.push_back({value, unit}); };
    links.leave_floor_animated = [&](main_t&, const std::shared_ptr<unit::unit_t>&, const push_target_t&,
                                     const std::weak_ptr<const void>& node) { animated.push_back(node); };
    set_main_links(links);
    // The value 7 is arbitrary; it is followed through to leave_floor to show that the record
    // arrives intact.
    const main_t::exit_record_t exit{main, 7, true, player};

    // The exit confirmation: no keeps the player on the floor.
    const auto answer = main_t::exit_command(exit);
    answer(false);
    EXPECT_TRUE(left.empty());
    answer(true);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].value, 7);
    left.clear();

    // A fall ends the floor either way; yes shows the log first.
    for (const bool yes : {false, true}) {
        // After no, the floor is left at once. After yes, the log panel comes in between and the
        // floor is left when it closes, so both rounds end with exactly one call.
        SCOPED_TRACE(yes);
        sound.played.clear();
        animated.clear();
        const auto box = m.ask_fall(m.screen.lanes->sub_driver(), string_t("You fall"), exit);
        EXPECT_TRUE(logged("yes/no You fall | Show the log?"));
        EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
        ASSERT_EQ(animated.size(), 1u) << "the sink gets the box at once";
        EXPECT_EQ(animated[0].lock(), box.lock());
        screen().yes_no(yes);
        if (yes) {
            EXPECT_TRUE(left.empty()) << "the log panel first";
            // The second call passes the log panel's node, where the first passed the box.
            ASSERT_EQ(animated.size(), 2u);
            EXPECT_FALSE(animated[1].expired());
            screen().panel_closed();
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].value, 7);
        left.clear();
    }

    // Yes with no log panel to show still ends the floor.
    screen().fail_panels = true;
    (void)m.ask_fall(m.screen.lanes->sub_driver(), string_t("You fall"), exit);
    // If the exit waited for a panel that was not made, no close would follow and the floor would
    // not end.
    screen().yes_no(true);
    ASSERT_EQ(left.size(), 1u) << "the floor ends at once";
    left.clear();
    screen().fail_panels = false;

    // No box: nothing plays, the sink is not called, the reference is expired.
    sound.played.clear();
    animated.clear();
    screen().fail_boxes = true;
    // An expired reference is how ask_fall tells its caller that no question was put.
    EXPECT_TRUE(m.ask_fall(m.screen.lanes->sub_driver(), string_t("You fall"), exit).expired());
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(animated.empty());
}

}  // namespace
