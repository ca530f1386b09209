// The screen the battle system makes: the order runner's scripted lists
// start their commands at the same frames on it as on the recording screen,
// timeline lanes share one wait per time, and the operations without screen
// parts hand back placeholders that keep the chains going; the HUD steps
// reach the cockpit and the log panels open from its history.
#include "battle/orders/act_runner.h"
#include "battle/orders/act_suborder.h"
#include "battle/orders/fall_orders.h"
#include "engine/view_snapshot.h"
#include "interface/screen.h"
#include "screen_fixture.h"
#include "support/recording_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using dunvel::screen_testing::battle_core;
using dunvel::testing::recording_screen;

// A unit's command lasting a number of frames on the real screen, driven by
// its container as the recording screen's are, noting its start.
class timed_actor_t final : public Interface::basic_command_t<Interface::has_actor_t>, public driver::has_on_drive_t {
public:
    timed_actor_t(Interface::implement_t* implement, uint32_t unit, int64_t frames, const int64_t* clock,
                  int64_t* started)
        : basic_command_t(implement, unit), frames(frames), clock(clock), started(started) {}
    // Finishes at the first drive with enough frames gone by: started at frame 5 with 3 frames, it
    // ends at frame 8. With 0 frames it ends at its first drive.
    void on_drive() override {
        if (*clock - start >= frames) finish_from_drive();
    }
    int64_t frames, start = 0;
    // Neither pointer is owned: the clock is the real screen's frame counter and started a slot in
    // its starts, so both must outlive the command's run.
    const int64_t* clock;
    int64_t* started;

protected:
    // The slot holds -1 until this runs, which is how a command that never started is told apart.
    void on_start() override { start = *started = *clock; }
};

// Screen is declared after core and requests and is therefore destroyed before them, as it holds
// raw pointers to both.
struct real_screen {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    script_requests_t requests;
    std::shared_ptr<Interface::screen_t> screen =
        std::make_shared<Interface::screen_t>(core.get(), core.get(), &requests, nullptr);
    int64_t frame = 0;
    // Each slot is allocated on its own, so the addresses handed to commands stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<int64_t>> starts;

    void step() {
        // Counted before the advance: a command started by a push before any step notes frame 0,
        // one started in the first step notes 1.
        ++frame;
        advance_info info;
        // The recording screen's own frame length, without which start frames on the two screens
        // could not be compared.
        info.dt = info.game_dt = recording_screen::frame_seconds;
        info.active = info.on_top = info.enabled = info.running = 1;
        core->advancers().advance_all(info);
    }
    // Idleness is checked before each step, so an idle screen takes none. Both containers must be
    // idle; false means the limit ran out, as with a chain that waits forever.
    bool run(int64_t limit = 3600) {
        for (int64_t i = 0; i < limit; ++i) {
            if (screen->main_driver_idle() && screen->facade().sub_raw->is_idle()) return true;
            step();
        }
        return false;
    }
};

// Which screen an order list plays on, and how a unit's command is made there.
struct command_source {
    // Lets the same order code make its commands on either screen; unit 0 stands for an order
    // without units.
    std::function<command_t(const std::string& name, uint32_t unit, double seconds)> make;
};

class test_order final : public act::toppable_t {
public:
    test_order(command_source& source, std::string name, uint32_t unit, double seconds)
        : toppable_t(unit, 0), source(source), name(std::move(name)), seconds(seconds) {}
    // Pushes one command per unit, the actor before the targets, and returns the last one pushed.
    // Actor 3 with target 5 gives commands for 3 and 5 and hands back that of 5. With no units at
    // all a single command for unit 0 is still pushed, so the result is not null.
    push_target_t body(const screen_faces_t&, const push_target_t& target) override {
        std::vector<uint32_t> units = targets;
        if (actor) units.insert(units.begin(), actor);
        command_t last;
        if (units.empty()) last = target->push(source.make(name, 0, seconds));
        for (const uint32_t id : units) last = target->push(source.make(name, id, seconds));
        return last;
    }
    // A reference, so the source must outlive the order.
    command_source& source;
    std::string name;
    double seconds;
};

// One random list, as the runner tests draw them.
struct drawn_order {
    std::string name;
    uint32_t unit;
    double seconds;
    uint8_t in_sub, use_lanes;
    std::vector<uint32_t> targets;
};

// The seed fixes the list, so a failing seed can be replayed. Taking the raw generator modulo n,
// and not a library distribution, gives the same draws on each standard library.
std::vector<drawn_order> draw_list(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Seeds divisible by 3 put every order in the sub container, remainder 1 uses lanes with a
    // random container for each order, and remainder 2 keeps all in the main container without
    // lanes.
    const bool sub_family = seed % 3 == 0, lanes = seed % 3 == 1;
    std::vector<drawn_order> list;
    // Between 5 and 29 orders, for units 1 to 6, lasting 0 to 29 sixtieths of a second.
    const int count = 5 + static_cast<int>(draw(25));
    for (int i = 0; i < count; ++i) {
        drawn_order o{"o" + std::to_string(i), 1 + draw(6), static_cast<double>(draw(30)) / 60.0, 0, 0, {}};
        o.in_sub = sub_family ? 1 : lanes ? static_cast<uint8_t>(draw(2)) : 0;
        o.use_lanes = lanes ? 1 : 0;
        // About one order in four gets a target, which may be the order's own unit. Lane lists
        // skip this draw, so the order of conditions affects the numbers that follow.
        if (!lanes && draw(4) == 0) o.targets = {1 + draw(6)};
        list.push_back(std::move(o));
    }
    return list;
}

// The start frame of each command made, by order name and unit, in making order.
using starts_t = std::vector<std::tuple<std::string, uint32_t, int64_t>>;

// Only queues the orders; no frame passes here, and the caller steps the screen to the end
// afterwards. The runner is gone by then.
void play(screen_i& ui, command_source& source, const std::vector<drawn_order>& drawn) {
    act::runner_t runner(&ui);
    for (const auto& d : drawn) {
        auto order = std::make_shared<test_order>(source, d.name, d.unit, d.seconds);
        order->in_sub = d.in_sub;
        order->use_lanes = d.use_lanes;
        order->targets = d.targets;
        order->run(runner);
    }
}

TEST(screen_orders, ScriptedListsStartTheirCommandsNoLaterThanOnTheRecordingScreenAndInUnitOrder) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        const auto drawn = draw_list(seed);

        recording_screen fake;
        command_source on_fake{[&](const std::string& name, uint32_t unit, double seconds) {
            return fake.actor_command(name, unit, seconds);
        }};
        // The recording screen plays the list to its end first, and its records become the
        // expected starts.
        play(fake, on_fake, drawn);
        ASSERT_TRUE(fake.run()) << seed;
        starts_t expected;
        for (const auto& r : fake.records)
            if (r.op[0] == 'o') expected.emplace_back(r.op, r.unit, r.frame);

        real_screen real;
        // Commands are noted as they are made, before they start, so entry i here and entry i of
        // the expected list are the same command.
        std::vector<std::tuple<std::string, uint32_t, const int64_t*>> made;
        command_source on_real{[&](const std::string& name, uint32_t unit, double seconds) -> command_t {
            // A new slot for each command, read back only after the run.
            int64_t* started = real.starts.emplace_back(std::make_unique<int64_t>(-1)).get();
            made.emplace_back(name, unit, started);
            return std::make_shared<timed_actor_t>(real.screen->facade().implement_raw, unit,
                                                   recording_screen::frames_of(seconds), &real.frame, started);
        }};
        play(*real.screen, on_real, drawn);
        ASSERT_TRUE(real.run()) << seed;
        starts_t got;
        for (const auto& [name, unit, started] : made) got.emplace_back(name, unit, *started);
        ASSERT_EQ(got.size(), expected.size()) << seed;
        // The recording screen drives its watches inside the containers, so
        // a watch whose object goes later in the same frame ends a frame
        // after the real one, which is advanced after both containers. The
        // real start is never later, and a unit's commands start in the
        // same order.
        for (size_t i = 0; i < got.size(); ++i) {
            const auto& [name, unit, frame] = got[i];
            const auto& [fake_name, fake_unit, fake_frame] = expected[i];
            ASSERT_EQ(name, fake_name) << seed;
            ASSERT_EQ(unit, fake_unit) << seed;
            // A negative frame would mean the command was made but never started.
            EXPECT_GE(frame, 0) << seed << " " << name;
            EXPECT_LE(frame, fake_frame) << seed << " " << name;
            for (size_t k = 0; k < i; ++k) {
                // Only pairs of one unit that the recording screen started at different frames are
                // compared; a tie there leaves the order open. Recorded starts 4 and 9 allow real
                // starts 4 and 8, but not 8 and 7.
                if (std::get<1>(got[k]) != unit || std::get<2>(expected[k]) >= fake_frame) continue;
                EXPECT_LE(std::get<2>(got[k]), frame) << seed << " " << std::get<0>(got[k]) << " then " << name;
            }
        }
    }
}

struct screen_test : ::testing::Test {
    real_screen real;
    // Refers into the screen, so real has to be declared before it.
    Interface::interface_t& ui = real.screen->facade();
    std::vector<std::string> log;
    command_t note(std::string name) {
        return ui.callback_with([this, name = std::move(name)] { log.push_back(name); });
    }
};

TEST_F(screen_test, TimelineLanesOfOneTimeAreOneAndTimeZeroStartsAtTheFirstRunningStep) {
    // Lanes are looked up by time within this one line: the same time gives the same lane, so
    // commands pushed on it share a single wait.
    act::timeline_t line{real.screen.get(), ui.main_driver(), {}};
    const push_target_t zero = act::timeline_lane(line, 0.0);
    EXPECT_EQ(act::timeline_lane(line, 0.0), zero);
    const push_target_t later = act::timeline_lane(line, 0.05);
    EXPECT_NE(later, zero);
    EXPECT_EQ(act::timeline_lane(line, 0.05), later);
    zero->push(note("zero"));
    later->push(note("later"));
    // The zero lane waits too: its command runs in this step and not during the push.
    real.step();
    EXPECT_EQ(log, (std::vector<std::string>{"zero"}));
    for (int i = 0; i < 3; ++i) real.step();
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "later"}));
}

TEST_F(screen_test, PlaceholdersKeepTheChainsGoingAndLetGoOfWhatTheyHold) {
    auto holder = std::make_shared<int>(0);
    const std::weak_ptr<int> held = holder;
    const command_t fade = real.screen->fade(4, std::move(holder), 2, 0.5);
    // The fade names unit 4 as its key, which lets wait_actor(4) find it in the queue.
    EXPECT_EQ(fade->wait_keys().keys.size(), 1u);
    EXPECT_EQ(fade->wait_keys().keys[0], 4u);
    // The wait in front keeps the placeholders queued while wait_actor looks for them; without it
    // they could already be finished.
    auto chain = ui.main_driver()->push(ui.wait_time(0.02));
    chain->push(fade)->push(real.screen->turn(4, 2, 0, 0))->push(real.screen->se("se001", 1.0f))->push(note("end"));
    // The wait on unit 4 joins behind its queued placeholders.
    real.screen->wait_actor(4)->push(note("unit 4 free"));
    // The holder was moved into the fade, which keeps it until its turn comes.
    EXPECT_FALSE(held.expired());
    ASSERT_TRUE(real.run());
    // The local fade still points at the command, so the holder was released by running it and not
    // by its destruction.
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(log, (std::vector<std::string>{"end", "unit 4 free"}));
}

TEST_F(screen_test, HudStepsReachTheCockpitAndTheLogPanelsOpenOnlyWithAHistory) {
    Interface::cockpit_t& cockpit = *ui.implement->cockpit;
    cockpit.set_up_drawers({10.0, 10.0, 1, 0}, 0, 0, 0, 0, 1);
    presentation_step_t hp;
    hp.kind = presentation_step_t::hud_hp;
    hp.values[0] = 35.0;
    hp.values[1] = 90.0;
    // With a null target the step takes effect during the call, so no frame is needed before the
    // checks. The first value becomes the target of the HP display and the second its maximum.
    real.screen->push(nullptr, hp);
    EXPECT_EQ(cockpit.pc_drawer->value.maximum, 90);
    EXPECT_EQ(cockpit.pc_drawer->value.hp.target, 35);
    presentation_step_t valet;
    valet.kind = presentation_step_t::valet_cockpit;
    valet.unit_id = 21;
    valet.value = 50;
    valet.values[0] = 8.0;
    valet.values[1] = 16.0;
    valet.x = 2;
    valet.y = 1;
    real.screen->push(nullptr, valet);
    const auto panel = cockpit.find_valet_panel_of_unit(21);
    // The step's value becomes the panel's key, x its sort key and y its sort flag.
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->key, 50);
    EXPECT_EQ(panel->sort_key, 2u);
    EXPECT_TRUE(panel->sort_flag);
    real.screen->refresh_companion_panels();
    EXPECT_EQ(panel->position.y, 78.0f) << "laid out in the step the relayout runs";
    presentation_step_t dp;
    dp.kind = presentation_step_t::dp;
    dp.value = 7;
    real.screen->push(nullptr, dp);
    EXPECT_EQ(cockpit.dp_value, 7);
    // A switch of the player's character shows the new one's portrait.
    presentation_step_t panel_value;
    panel_value.kind = presentation_step_t::player_panel;
    panel_value.value = 42;
    real.screen->push(nullptr, panel_value);
    EXPECT_EQ(cockpit.pc_drawer->portrait, 42);

    // Without a history the returned pointer is already expired, so callers must check it before
    // use.
    EXPECT_TRUE(real.screen->open_log_panel(-1).expired()) << "no history yet";
    // Creates the history the log panel needs, and has done so by the time the push returns.
    ui.main_driver()->push(real.screen->show_log(3, string_t("a line"), nullptr, {}));
    bool closed = false;
    const auto panel_node = real.screen->open_stable_log_panel([&] { closed = true; });
    ASSERT_FALSE(panel_node.expired());
    // The panel comes back as a weak pointer to const void. The const is cast away first and then
    // the type restored, which is valid only because this panel is a stable_log_t. Ending it calls
    // the closing callback.
    suicider::suicide(*std::static_pointer_cast<Interface::stable_log_t>(
        std::const_pointer_cast<void>(panel_node.lock())));
    EXPECT_TRUE(closed);
}

TEST_F(screen_test, AFallAsksTheScriptsAndGoesOnOnceItsRequestIsServed) {
    act::fall_args_t fall;
    fall.unit = 4;
    fall.race = 7;
    fall.token = std::make_shared<int32_t>(0);
    const std::weak_ptr<int32_t> token = fall.token;
    (void)act::push_fall(*real.screen, ui.main_driver(), fall);
    // Drops the test's own reference, so from here on only the queued fall keeps the token alive.
    fall.token.reset();
    // Time alone must not move the fall on: after ten steps the request is still there and the
    // chain still waits.
    for (int i = 0; i < 10; ++i) real.step();
    ASSERT_EQ(real.requests.queue.size(), 1u);
    EXPECT_EQ(real.requests.queue.front().second.str(), "kill");
    EXPECT_FALSE(real.screen->main_driver_idle()) << "the fall waits for the answer";
    EXPECT_FALSE(token.expired());
    // Taken off the queue before it is answered, so the callback runs with its request no longer
    // queued.
    script_request_t request = std::move(real.requests.queue.front());
    real.requests.queue.pop_front();
    ASSERT_TRUE(request.on_first);
    // Serving the request releases the chain, and the run below plays the rest.
    request.on_first();
    ASSERT_TRUE(real.run());
    EXPECT_TRUE(token.expired()) << "the dead command ran and the token was let go";
}

TEST_F(screen_test, TurnAgedEntriesAreDroppedAtTheirThirdTurn) {
    Interface::implement_t& implement = *real.screen->facade().implement_raw;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    // Each call of age_turn_entries adds one and drops an entry that reaches 3. From ages 0 and 1
    // the first call gives 1 and 2; the second drops entry 2 and leaves entry 1 at 2; the third
    // drops that as well.
    implement.turn_aged[1] = {std::move(held), 0};
    // An entry that holds nothing ages in the same way.
    implement.turn_aged[2] = {nullptr, 1};
    real.screen->age_turn_entries();
    EXPECT_EQ(implement.turn_aged.size(), 2u);
    EXPECT_EQ(implement.turn_aged.at(1).age, 1);
    real.screen->age_turn_entries();
    ASSERT_EQ(implement.turn_aged.size(), 1u) << "the entry one turn older went at its third";
    EXPECT_EQ(implement.turn_aged.count(1), 1u);
    EXPECT_FALSE(watched.expired());
    real.screen->age_turn_entries();
    EXPECT_TRUE(implement.turn_aged.empty());
    EXPECT_TRUE(watched.expired()) << "what it held is let go";
}

TEST_F(screen_test, TheScreenIsTheRenderStateWhileItLives) {
    EXPECT_EQ(battle::render_state(), real.screen.get());
    // Its values come from the shared view snapshot and the layer's frames.
    graphic::reset_view_snapshot();
    // The snapshot is shared by the whole process, so the test resets it before filling it and
    // again when done.
    auto& captured = graphic::shared_view_snapshot().captured;
    captured.viewport = {10, 20, 640, 360, 0.0f, 1.0f};
    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 1.0f, 2.0f, 3.0f);
    D3DXMatrixScaling(&projection, 2.0f, 2.0f, 1.0f);
    captured.view = view;
    captured.projection = projection;
    real.core->implement_raw->frame_number = 41;
    // The viewport's width and height become edges: right = 10 + 640 and bottom = 20 + 360.
    const RECT rect = real.screen->viewport();
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 650);
    EXPECT_EQ(rect.bottom, 380);
    EXPECT_EQ(real.screen->frame_stamp(), 41u);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    // The view must be applied before the projection: the origin moves to (1, 2, 3) and is then
    // scaled to (2, 4, 3). The other way round it would end at (1, 2, 3).
    D3DXVec3TransformCoord(&out, &origin, &real.screen->view_projection());
    EXPECT_EQ(out, D3DXVECTOR3(2.0f, 4.0f, 3.0f));
    graphic::reset_view_snapshot();
    const BattleRenderState* before = nullptr;
    {
        // The newest screen becomes the render state, and its end hands the role back to the one
        // before.
        real_screen second;
        EXPECT_EQ(battle::render_state(), second.screen.get());
        // Reset by hand so that the render state can be read while the second core still exists;
        // the result is kept for the check after the block.
        second.screen.reset();
        before = battle::render_state();
    }
    EXPECT_EQ(before, real.screen.get());
}

}  // namespace
