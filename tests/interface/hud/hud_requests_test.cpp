// The HUD requests: each fixes its arguments when it is made and finds the
// cockpit, panels and drawers when it runs; what is missing then is skipped.
// Also the shared HUD routines: the log history order, the relocation order's
// last tie and the 3 x 3 solve.
#include "actor_fixture.h"
#include "hud_fixture.h"

#include "engine/hook_slot.h"
#include "interface/actors/arcs.h"
#include "interface/hud/battle_log.h"
#include "interface/hud/hud_panels.h"
#include "interface/hud/hud_requests.h"
#include "interface/implement.h"
#include "interface/hud/radar.h"
#include "support/fake_script_host.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace hud_requests_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

// Keeps every call as a line of text, so order and arguments are compared together in one list.
// std::to_string prints a double with six decimals, which is why a fade over 0.3 seconds is
// expected as "fade 0 0.300000".
struct recorded_music final : battle_music_i {
    std::vector<std::string> calls;
    void play(int32_t number, uint32_t start, int32_t volume) override {
        calls.push_back("play " + std::to_string(number) + " " + std::to_string(start) + " " +
                        std::to_string(volume));
    }
    void stop() override { calls.emplace_back("stop"); }
    void fade(int32_t percent, double seconds) override {
        calls.push_back("fade " + std::to_string(percent) + " " + std::to_string(seconds));
    }
};

// The DP maximum is replaced by 90 for the length of a test and given back with nullopt in the
// destructor, so the two calls must stay paired. The drawers are set up here as well, because the
// tests read mp_drawer, pc_drawer and caption_drawers[1] without a null check.
struct hud_requests : hud_fixture {
    hud_requests() {
        use_dp_maximum(90);
        cockpit().set_up_drawers({50.0, 50.0, 1, 0}, 0, 0, 0, 0, 1);
    }
    ~hud_requests() override { use_dp_maximum(std::nullopt); }
};

TEST_F(hud_requests, MpIsClampedIntoZeroToTheMaximum) {
    struct Case {
        int32_t value, maximum, shown, kept_maximum;
    };
    // The last case has a negative maximum: it is kept as 0, which in turn clamps the 5 to 0 and
    // leaves no pips at all.
    const Case cases[] = {{-5, 30, 0, 30}, {40, 30, 30, 30}, {12, 30, 12, 30}, {5, -1, 0, 0}};
    for (const Case& c : cases) {
        run(make_mp_callback(*ui, c.value, c.maximum, true));
        EXPECT_EQ(cockpit().mp_drawer->value, c.shown) << c.value << "/" << c.maximum;
        EXPECT_EQ(cockpit().mp_drawer->gauge.target, c.shown) << c.value << "/" << c.maximum;
        // A negative number cast to size_t would become huge, so the expected column holds the
        // maximum after clamping, not the one requested.
        EXPECT_EQ(cockpit().mp_drawer->pips.size(), static_cast<size_t>(c.kept_maximum));
    }
}

TEST_F(hud_requests, MpPipsStandInTwoStaggeredRows) {
    // Each pip stands 11 to the right of the one before, and odd pips drop from 9 to 21. Pip 3 is
    // at 109 + 3 x 11 = 142, in the lower row.
    const pip_place_t expected[] = {{109.0f, 9.0f}, {120.0f, 21.0f}, {131.0f, 9.0f}, {142.0f, 21.0f}};
    for (int32_t pip = 0; pip < 4; ++pip) {
        EXPECT_EQ(mp_pip_place(pip).x, expected[pip].x) << pip;
        EXPECT_EQ(mp_pip_place(pip).y, expected[pip].y) << pip;
    }
}

TEST_F(hud_requests, ValetRequestsFindPanelsByPanelKeyAndByUnitKey) {
    // The unit has key 11 and its panel key 101, so a request that searched by the wrong key would
    // miss the panel.
    run(make_add_valet_cockpit_callback(*ui, 11, 101, 5, 30.0, 40.0, {7, 0}, 0));
    step();
    const auto panel = cockpit().find_valet_panel(101);
    ASSERT_TRUE(panel);
    EXPECT_EQ(cockpit().find_valet_panel_of_unit(11), panel);

    // Each request brings a value that differs from the one before (level 5, 6, 8; HP 12, 20), so
    // a lookup that failed would leave the old value and be noticed.
    run(make_valet_level_by_panel_callback(*ui, 101, 6));
    EXPECT_EQ(panel->level, 6);
    run(make_valet_level_callback(*ui, 11, 8));
    EXPECT_EQ(panel->level, 8);
    run(make_valet_hp_callback(*ui, 11, 12.0, 40.0, true));
    EXPECT_EQ(panel->value.hp.target, 12);
    run(make_valet_hp_by_panel_callback(*ui, 101, 20.0, 40.0, true));
    EXPECT_EQ(panel->value.hp.target, 20);

    // Keys never added, and key 0, find nothing and change nothing.
    run(make_valet_level_by_panel_callback(*ui, 0, 1));
    run(make_valet_level_callback(*ui, 99, 1));
    run(make_valet_hp_callback(*ui, 0, 1.0, 40.0, true));
    run(make_valet_hp_by_panel_callback(*ui, 77, 1.0, 40.0, true));
    // The four misses all carried 1, so finding 8 and 20 here shows that none of them fell back to
    // the existing panel.
    EXPECT_EQ(panel->level, 8);
    EXPECT_EQ(panel->value.hp.target, 20);

    // A panel key of 0 adds nothing.
    const size_t panels = cockpit().valet_panels.size();
    run(make_add_valet_cockpit_callback(*ui, 12, 0, 5, 30.0, 40.0, {1, 0}, 0));
    EXPECT_EQ(cockpit().valet_panels.size(), panels);
    EXPECT_FALSE(cockpit().find_valet_panel_of_unit(12));

    // The relocation request lays the column out at once.
    run(make_add_valet_cockpit_callback(*ui, 13, 103, 5, 30.0, 40.0, {9, 0}, 0));
    // The relocater is seen through a weak reference: alive after the add, it stands for a layout
    // still pending. The request must end it without any step in between.
    EXPECT_FALSE(cockpit().relocater.expired());
    run(make_valet_relocation_callback(*ui, 1, 1));
    EXPECT_TRUE(cockpit().relocater.expired());
}

TEST_F(hud_requests, DpIsAlwaysStoredAndReachesTheDrawerOnceItLives) {
    // No valet panel exists yet, and the DP drawer is checked for after the first one is added.
    // Until then the cockpit's dp_value is the place that remembers the 40.
    run(make_dp_callback(*ui, 40, true));
    EXPECT_EQ(cockpit().dp_value, 40) << "stored without a drawer";
    run(make_add_valet_cockpit_callback(*ui, 11, 101, 5, 30.0, 40.0, {7, 0}, 0));
    step();
    const auto dp = cockpit().dp_drawer.lock();
    ASSERT_TRUE(dp);
    EXPECT_EQ(dp->dp.shown, 40.0);
    run(make_dp_callback(*ui, 70, true));
    EXPECT_EQ(dp->dp.shown, 70.0) << "immediate";
    // With false the request moves the target alone. No step follows, so the shown number must
    // still be 70 while the target is already 10.
    run(make_dp_callback(*ui, 10, false));
    EXPECT_EQ(dp->dp.target, 10);
    EXPECT_EQ(dp->dp.shown, 70.0) << "rolls from there";
}

TEST_F(hud_requests, LogLinesAreListedByBThenAAndACancelledOneAddsNothing) {
    auto cancel = std::make_shared<uint8_t>(0);
    // The cancel byte is shared with the request and read when it runs: it is 0 here and set to 1
    // before the run. A request that copied the byte when it was made would still add its line.
    auto cancelled = make_show_log_callback(*ui, 9, 9, string_t("gone"), {}, cancel);
    *cancel = 1;
    run(cancelled);
    run(make_log_callback(*ui, 5, 1, string_t("five one")));
    run(make_show_log_callback(*ui, 2, 2, string_t("two two"), {}, nullptr));
    run(make_log_callback(*ui, 1, 1, string_t("one one")));
    run(make_log_callback(*ui, -1, 1, string_t("high a")));
    std::vector<log_history_entry_t> history = cockpit().log_history;
    // A copy is sorted, so the cockpit keeps its own order. By b first, the three lines with b = 1
    // come before (2, 2); among them a runs 1, 5, 0xffffffff.
    sort_log_history(history);
    std::vector<std::string> texts;
    for (const auto& entry : history) texts.push_back(entry.text.str());
    // Unsigned: an a of -1 comes after every other a of its b.
    EXPECT_EQ(texts, (std::vector<std::string>{"one one", "five one", "high a", "two two"}));
}

TEST_F(hud_requests, CaptionsAndThePlayerPanelsSecondValue) {
    const auto companion = std::make_shared<int>(0);
    run(make_caption_callback(*ui, string_t("first"), string_t("second"), companion));
    const auto& drawer = *cockpit().caption_drawers[1];
    ASSERT_EQ(drawer.queue.size(), 1u);
    EXPECT_EQ(drawer.queue.back().texts[0].str(), "first");
    EXPECT_EQ(drawer.queue.back().texts[1].str(), "second");
    EXPECT_EQ(drawer.state, caption_drawer_t::fading_in);
    // The queue must stay at one entry, which shows that the empty caption was dropped and not
    // lined up behind the first.
    run(make_show_caption_callback(*ui, string_t(), companion, 1));
    EXPECT_EQ(drawer.queue.size(), 1u) << "two empty lines show nothing";

    run(make_player_value_callback(*ui, 42));
    EXPECT_EQ(cockpit().pc_drawer->portrait, 42);
}

TEST_F(hud_requests, MarkerModeAndRadarCounterReset) {
    run(make_marker_mode_callback(*ui, 6));
    EXPECT_EQ(ui->implement->marker_mask, 6u);
    run(make_radar_count_reset_callback(*ui, 3));  // no radar yet: nothing
    set_radar_type(cockpit(), 1, false);
    ASSERT_TRUE(cockpit().radar);
    // Two neighbouring counters start at 5, so that a reset reaching further than its own kind
    // would show in counter 4.
    cockpit().radar->ping_counters[3] = 5;
    cockpit().radar->ping_counters[4] = 5;
    // Kind 3 clears its counter. The kinds -1 and 14 must be ignored rather than used as an index.
    for (const int32_t kind : {3, -1, 14}) run(make_radar_count_reset_callback(*ui, kind));
    EXPECT_EQ(cockpit().radar->ping_counters[3], 0);
    EXPECT_EQ(cockpit().radar->ping_counters[4], 5);
}

TEST_F(hud_requests, TheSecondTimeStopReplacesTheKeptHandleAndCallsAgain) {
    std::vector<std::shared_ptr<void>> handles;
    // The function takes over ownership of the handle. The screen keeps just a weak reference in
    // world_stop, so a stop lasts as long as whoever received its handle holds on to it.
    const auto keep = [&](std::shared_ptr<void> handle) { handles.push_back(std::move(handle)); };
    run(make_the_world_callback(*ui, keep));
    run(make_the_world_callback(*ui, keep));
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(ui->implement->world_stop.lock(), handles[1]);
    // The third stop replaces the second in world_stop although handles[1] is still alive. With no
    // function to take the new handle it dies at once, and world_stop is left expired.
    run(make_the_world_callback(*ui, nullptr));  // without a function: only the stop
    EXPECT_TRUE(ui->implement->world_stop.expired()) << "nobody keeps the third";
}

// Builds actors whose enemy field decides whether a time stop takes hold of them: 1 is stopped, 0
// is not. The tests read the results directly after run, so a pushed request has to take effect
// during the push.
struct time_stop : actor_fixture {
    time_stop() { load("1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n"); }
    std::shared_ptr<actor_t> add_at(int32_t unit, int x, bool stoppable) {
        auto made = init(unit, 1, x, 3);
        made->enemy = stoppable ? 1 : 0;
        return ui->implement->add_actor(made);
    }
    void run(const std::shared_ptr<callback_t>& node) { ui->main_driver()->push(node); }
};

TEST_F(time_stop, TheStoppableActorsOnScreenStopUntilEveryStopHandleIsGone) {
    const auto stoppable = add_at(1, 2, true), other = add_at(2, 6, false);
    std::vector<std::shared_ptr<void>> handles;
    const auto keep = [&](std::shared_ptr<void> handle) { handles.push_back(std::move(handle)); };
    // Two overlapping stops give two handles. The actor has to stay stopped while either lives, so
    // releasing one must not undo the other's effect.
    run(make_the_world_callback(*ui, keep));
    run(make_the_world_callback(*ui, keep));
    EXPECT_TRUE(stoppable->is_stopped());
    EXPECT_FALSE(other->is_stopped());
    EXPECT_TRUE(figure_of(*stoppable).inverted());
    EXPECT_FALSE(figure_of(*other).inverted());
    handles.erase(handles.begin());
    EXPECT_TRUE(stoppable->is_stopped()) << "the second stop still holds";
    // Releasing the last handle frees the actor and its colours immediately, with no step in
    // between.
    handles.clear();
    EXPECT_FALSE(stoppable->is_stopped());
    EXPECT_FALSE(figure_of(*stoppable).inverted());
}

TEST_F(time_stop, AnActorEffectInvertsItsActorWithoutStoppingIt) {
    const auto actor = add_at(1, 2, false);
    auto token = std::make_shared<int>(0);
    // The actor is one that a time stop would pass over, so the inversion here does not depend on
    // the enemy field. The effect is tied to the life of the token.
    run(make_actor_effect_callback(*ui, 1, token));
    EXPECT_TRUE(figure_of(*actor).inverted());
    EXPECT_FALSE(actor->is_stopped());
    token.reset();
    step();  // the take-along service drops the entry and its request
    EXPECT_FALSE(figure_of(*actor).inverted());
}

TEST_F(hud_requests, MusicModesRememberStopAndReplay) {
    // Declared before the hook, the recorder outlives it, since locals are destroyed in reverse
    // order.
    recorded_music music;
    const scoped_hook hook(&set_battle_music, &music);
    dunvel::testing::fake_script_host script;
    // The remembered number lives outside the fixture, so it is set to a known 0 before the first
    // request.
    remembered_battle_music() = 0;

    script.variables["MusicNo"] = 0;
    run(make_resume_music_callback(*ui, 0));
    EXPECT_EQ(remembered_battle_music(), 0) << "no music: only the fade";
    script.variables["MusicNo"] = 7;
    run(make_resume_music_callback(*ui, 0));
    EXPECT_EQ(remembered_battle_music(), 7);
    // Mode 1 stops, mode 2 stops and then replays the remembered 7, and modes 3 and -1 add no
    // call. The two fades at the head of the list come from the mode 0 requests above, the first
    // of which had no music to remember.
    run(make_resume_music_callback(*ui, 1));
    run(make_resume_music_callback(*ui, 2));
    run(make_resume_music_callback(*ui, 3));
    run(make_resume_music_callback(*ui, -1));
    EXPECT_EQ(music.calls, (std::vector<std::string>{"fade 0 0.300000", "fade 0 0.300000", "stop", "stop",
                                                     "play 7 2 100"}));
    remembered_battle_music() = 0;
    music.calls.clear();
    run(make_resume_music_callback(*ui, 2));
    EXPECT_EQ(music.calls, (std::vector<std::string>{"stop"})) << "nothing remembered: nothing replayed";
}

TEST_F(hud_requests, AnAlertSwitchedOnAgainWhileFadingIsRestartedNotRemade) {
    run(make_alert_callback(*ui, true));
    const auto alert = cockpit().alert.lock();
    ASSERT_TRUE(alert);
    // 0.05 s is short of the first sound at 0.1 s, so the one-shot is still due when the alert is
    // switched off.
    step(0.05);
    run(make_alert_callback(*ui, false));
    // Thirty steps add half a second, which carries the fading alert past 0.1 s. The largest
    // double then marks the first sound as done.
    for (int i = 0; i < 30; ++i) step(1.0 / 60.0);
    EXPECT_EQ(alert->first_sound, std::numeric_limits<double>::max()) << "the one-shot still played";
    // The cockpit refers to the alert weakly and the test holds it, so the same node is found
    // again. Both sound times have to be set anew, or the restarted alert would stay without its
    // first sound.
    run(make_alert_callback(*ui, true));
    EXPECT_EQ(cockpit().alert.lock(), alert);
    EXPECT_TRUE(alert->pulse);
    EXPECT_EQ(alert->first_sound, 0.1);
    EXPECT_EQ(alert->next_loop, 2.0);

    run(make_anacoustic_callback(*ui, true));
    const auto silence = cockpit().anacoustic.lock();
    ASSERT_TRUE(silence);
    // This copy keeps the first token alive, so a second token could not be given the same address
    // and pass the comparison below.
    const auto token = silence->token;
    run(make_anacoustic_callback(*ui, true));
    EXPECT_EQ(silence->token, token) << "one mute token";
    run(make_anacoustic_callback(*ui, false));
    EXPECT_FALSE(silence->token);
}

TEST(hud_routines, RelocationTiesFallToTheHandleAddress) {
    // Made-up addresses with deleters that do nothing give a known order, 0x1000 before 0x2000,
    // which real allocations would not promise. The pointers must never be dereferenced.
    auto first = std::shared_ptr<vl_drawer_t>(reinterpret_cast<vl_drawer_t*>(0x1000), [](vl_drawer_t*) {});
    auto second = std::shared_ptr<vl_drawer_t>(reinterpret_cast<vl_drawer_t*>(0x2000), [](vl_drawer_t*) {});
    const valet_panel_entry_t low{5, false, 3, first}, high{5, false, 3, second};
    EXPECT_TRUE(valet_panel_less(low, high));
    EXPECT_FALSE(valet_panel_less(high, low));
    // An entry must not be less than itself; std::sort relies on this strict ordering.
    EXPECT_FALSE(valet_panel_less(low, low));
    // The unflagged entry comes first although its key is the largest possible and the flagged
    // one's is 0, so the flag outranks the key.
    const valet_panel_entry_t flagged{0, true, 0, first}, big_key{0xffffffffu, false, 0, second};
    EXPECT_TRUE(valet_panel_less(big_key, flagged)) << "the flag first, then the unsigned key";
}

TEST(hud_routines, SolveThreeByThreeByGaussJordan) {
    // Rows (2, 0, 0 | 4), (0, 4, 0 | 8), (0, 0, 8 | 16), stored column by column.
    std::array<float, 12> m = {2, 0, 0, 0, 4, 0, 0, 0, 8, 4, 8, 16};
    // The solution replaces the right-hand column, elements 9 to 11. Here it is 4 / 2, 8 / 4 and
    // 16 / 8, all exact in a float, so plain equality will do.
    solve_3x3(m);
    EXPECT_EQ(m[9], 2.0f);
    EXPECT_EQ(m[10], 2.0f);
    EXPECT_EQ(m[11], 2.0f);

    // A full system: x + y + z = 6, 2y + 5z = -4, 2x + 5y - z = 27 gives (5, 3, -2).
    std::array<float, 12> full = {1, 0, 2, 1, 2, 5, 1, 5, -1, 6, -4, 27};
    // By hand: taking twice the first row from the third leaves 3y - 3z = 15. With 2y + 5z = -4
    // this gives z = -2 and y = 3, then x = 6 - 3 + 2 = 5. The divisions need not be exact, hence
    // the tolerance.
    solve_3x3(full);
    EXPECT_NEAR(full[9], 5.0f, 1e-5f);
    EXPECT_NEAR(full[10], 3.0f, 1e-5f);
    EXPECT_NEAR(full[11], -2.0f, 1e-5f);
}

}  // namespace hud_requests_test
