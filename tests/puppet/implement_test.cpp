/*
 * Drives a puppet figure whose body logs the calls made on it, and checks motions, passives,
 * modifiers, placement and shadow through that log. The fixtures build on each other: Figure loads
 * a motion table and a figure over it, Placement adds a view, and Shadow swaps in another table
 * and a figure tied to a scene. A typical test makes a request or advances time, then compares
 * what take() returns. Since take() also empties the log, each comparison covers just the calls
 * since the previous one, and a bare take() discards set-up calls. Modifiers and passives live as
 * long as the handles the test holds, so many checks release a handle and look again.
 */
#include "puppet/implement.h"

#include "engine/view_snapshot.h"
#include "figure_support.h"
#include "puppet/events.h"
#include "puppet/shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace puppet_test;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// The smallest step a double can make. Schedule keys must stay strictly increasing, so a time that
// would repeat moves up by exactly this much, and the tests can compare with equality.
double above(double t) { return std::nextafter(t, inf); }

std::vector<double> keys(const implement_t::anime_inf_t& motion) {
    std::vector<double> out;
    for (const auto& [time, part] : motion.schedule) out.push_back(time);
    return out;
}

// Names stand in lower case here while the tests ask for them in upper case; the lookup has to
// bridge that.
const char* const hero_table = R"({"s": {"hero": {
    "forever": [[1, 0.3], [8, "idle"]],
    "same": [[1, 0], [1, 0], [1, 0.5]],
    "counted": [[10, 2, "swing"], [12, 0.25, "pose"], [6, 1, 0.5]],
    "hd": {".H": 1, ".D": 0.5, ".A": [[1, 1]]},
    "hit": {".A": [[9, 0.1, "a"], [8, "b"]], ".E": [[1, 0.1, 5, 0]]},
    "pulled": {".A": [[1, 1]], ".P": 2}
}}})";

// Motions the body can play, with their lengths in seconds. A name absent here and from the table
// fails or has no length.
const std::map<std::string, double> hero_motions = {
    {"STAND", 1.0}, {"BASIC", 1.0}, {"GUARD", 1.0}, {"SWING", 0.5}, {"POSE", 1.0},
    {"WAVE", 0.4},  {"A", 1.0},     {"B", 1.0},     {"FLOP", 0.5}};

class Figure : public ::testing::Test {
protected:
    // The table comes first: figure_over is not handed it, yet the figure ends up using it, so it
    // must already be loaded and be kept alive by the member.
    void SetUp() override {
        table = table_from(hero_table);
        figure = figure_over(body, "HERO", hero_motions);
    }

    std::shared_ptr<implement_t::shared_t> table;
    // Points at the body the figure owns. A test that replaces the figure must pass this pointer
    // to figure_over again, or it would dangle.
    noting_body* body = nullptr;
    std::shared_ptr<implement_t> figure;
};

// ------------------------------------------------------------------ motions

TEST_F(Figure, SchedulesFollowThePartsAndKeepTheirKeysIncreasing) {
    // A last part without duration or count never ends.
    EXPECT_EQ(figure->motion_length(string_t("FOREVER")), inf);
    // The first part lasts 0.3, so the second starts there; the closing key is the motion's end,
    // here infinity.
    EXPECT_EQ(keys(figure->find_anime(string_t("FOREVER"), false)), (std::vector<double>{0.0, 0.3, inf}));

    // Equal times: each later part at the next double.
    EXPECT_EQ(keys(figure->find_anime(string_t("SAME"), false)),
              (std::vector<double>{0.0, above(0.0), above(above(0.0)), 0.5}));

    // Two plays of 0.5 s, then one play of 1 s from 0.25, then a count without
    // name that ends where it starts.
    const implement_t::anime_inf_t& counted = figure->find_anime(string_t("COUNTED"), false);
    // SWING lasts 0.5 and plays twice: 0 to 1.0. POSE lasts 1.0 but enters at 0.25, leaving 0.75:
    // 1.0 to 1.75. The nameless part starts at 1.75 and adds no time, so the end key would repeat
    // 1.75 and moves up one double.
    EXPECT_EQ(keys(counted), (std::vector<double>{0.0, 1.0, 1.75, above(1.75)}));
    // The length is the closing key itself, including the nudge, not the plain sum of the parts.
    EXPECT_EQ(counted.length, above(1.75));
    EXPECT_EQ(counted.pending, nullptr);

    // .D below .H: the next double above .H.
    const auto& hd = figure->find_anime(string_t("HD"), false);
    EXPECT_EQ(hd.h_time, 1.0);
    EXPECT_EQ(hd.d_time, above(1.0));
    EXPECT_TRUE(hd.has_hd);
    // Neither table nor body has it: one play of length 0, its end just past 0.
    EXPECT_EQ(figure->motion_length(string_t("NONE_AT_ALL")), above(0.0));
}

TEST_F(Figure, ANewFigurePlaysStandAndANameWithoutEntryPlaysTheBodyMotionOnce) {
    // BASIC starts first and STAND takes over at once, so a new figure logs both.
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play BASIC random", "play STAND random"}));

    const auto result = figure->play_motion(string_t("WAVE"), 0.0);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.timing->length, 0.4);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"repeat WAVE 0 1"}));
    // WAVE lasts 0.4: at 0.3 nothing changes, and the next 0.2 carries it to 0.5, past the end,
    // where the passive motion resumes.
    figure->advance_step(0.3);
    EXPECT_TRUE(body->take().empty());
    figure->advance_step(0.2);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play STAND random"}));

    // A minimum duration holds the motion past its end.
    figure->play_motion(string_t("WAVE"), 1.0);
    body->take();
    // 0.5 is past WAVE's own 0.4 but short of the minimum of 1.0, so it holds; 0.6 more makes 1.1
    // and lets it go.
    figure->advance_step(0.5);
    EXPECT_TRUE(body->take().empty());
    figure->advance_step(0.6);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play STAND random"}));
}

TEST_F(Figure, TheHighestPassiveIdPlaysAndReleasingItBringsStandBack) {
    body->take();
    std::shared_ptr<void> guard = figure->add_passive(string_t("GUARD"), nullptr, 3, 0);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play GUARD"}));
    // The same request again gives the same passive.
    EXPECT_EQ(figure->add_passive(string_t("GUARD"), nullptr, 3, 0), guard);
    EXPECT_TRUE(body->take().empty());

    // Dropping the handle calls nothing on the body. The figure notices the expired passive at its
    // next advance, so the log stays empty until then.
    guard.reset();
    EXPECT_TRUE(body->take().empty());
    figure->advance_step(0.01);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play STAND random"}));

    // Without "STAND", "BASIC" plays.
    figure->stand_handle.reset();
    // The figure holds STAND through a handle of its own; with that released, the step falls back
    // to the next lower passive.
    figure->advance_step(0.01);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play BASIC random"}));

    // An empty name: a working handle, nothing else.
    const size_t queued = figure->passives.size();
    // Callers can store the result without a special case for an empty name, while the passive
    // queue stays as it was.
    EXPECT_NE(figure->add_passive(string_t(), nullptr, 9, 1), nullptr);
    EXPECT_EQ(figure->passives.size(), queued);
    EXPECT_TRUE(body->take().empty());
}

TEST_F(Figure, AnEventThatStartsAMotionDuringTheAdvanceTakesOverSafely) {
    puppet_t handle(figure);
    int calls = 0;
    // HIT has an event with key 5 at 0.1, the same moment its second part is due, so one step of
    // 0.2 reaches both and their order matters.
    figure->event_callback = [&](puppet_t* owner, int key, double) {
        EXPECT_EQ(owner, &handle);
        EXPECT_EQ(key, 5);
        ++calls;
        figure->play_motion(string_t("FLOP"), 0.0);  // frees the motion being advanced but for its hold
    };
    figure->play_motion(string_t("HIT"), 0.0);
    body->take();
    // Kept for comparing addresses only. The callback replaces the motion, so this pointer must
    // not be followed after the advance.
    const implement_t::playing_t* hit = figure->playing.get();
    figure->advance_step(0.2);
    EXPECT_EQ(calls, 1);
    // The event fired before part "B" was due: "FLOP" plays and "B" never starts.
    EXPECT_EQ(body->take(), (std::vector<std::string>{"repeat FLOP 0 1"}));
    EXPECT_NE(figure->playing.get(), hit);
    // FLOP lasts 0.5, so it is over by the end of this step at the latest.
    figure->advance_step(0.5);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play STAND random"}));
}

TEST_F(Figure, APassiveOfAFailedMotionIsDroppedAndTheNextOnePlays) {
    // This body knows BASIC alone, so the STAND passive cannot start. The call also points body at
    // the new figure's body.
    figure = figure_over(body, "HERO", {{"BASIC", 1.0}});
    // "STAND" is tried and dropped; "BASIC" goes on.
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play BASIC random", "play STAND random"}));
    // The failed passive is removed rather than skipped, so it is not tried again at each step.
    EXPECT_EQ(figure->passives.size(), 1u);
}

TEST(FigureMotions, AReplayedPassiveOfLengthZeroPlaysOncePerStep) {
    const auto table = table_from(R"({"s": {"HERO": {"stand": [[1, 0]]}}})");
    noting_body* body = nullptr;
    const auto figure = figure_over(body, "HERO", {{"BASIC", 1.0}});
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play BASIC random", "stop"}));
    // A motion of length 0 uses up no time. Replaying it until the step was spent would never
    // finish, so each advance restarts it once, giving one "stop" per step.
    figure->advance_step(0.1);
    figure->advance_step(0.1);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"stop", "stop"}));
}

// ---------------------------------------------------------------- modifiers

TEST_F(Figure, ModifierListsCombineAndFreeThemselvesWhenReleased) {
    auto a = std::make_shared<D3DXCOLOR>(1.0f, 0.5f, 0.2f, 0.5f);
    auto b = std::make_shared<D3DXCOLOR>(0.8f, 1.0f, 1.0f, 0.5f);
    figure->push_modifier_a({});
    EXPECT_EQ(figure->colour_list, nullptr);
    figure->push_modifier_a({a});
    // Channels scale to 255 and round: alpha 0.5 gives 128 (0x80), blue 0.2 gives 51 (0x33).
    EXPECT_EQ(combine_colour(figure->colour_list), 0x80FF8033u);
    figure->push_modifier_a({b, nullptr});
    EXPECT_EQ(figure->colour_list->counter, 3u);
    // Live colours multiply per channel: alpha 0.5 x 0.5 = 0.25 gives 0x40, red 1.0 x 0.8 gives
    // 0xCC. The null entry has no effect on the product.
    EXPECT_EQ(combine_colour(figure->colour_list), 0x40CC8033u);
    EXPECT_EQ(live_values(figure->colour_list).size(), 2u);
    a.reset();
    b.reset();
    // With no live value left the result is the neutral white, and the combine call itself frees
    // the list, which is why it is checked only afterwards.
    EXPECT_EQ(combine_colour(figure->colour_list), 0xFFFFFFFFu);
    EXPECT_EQ(figure->colour_list, nullptr);

    auto dim = std::make_shared<float>(0.5f), dimmer = std::make_shared<float>(0.5f);
    figure->push_modifier_b({dim, dimmer});
    EXPECT_EQ(combine_brightness(figure->brightness_list), 0.25f);
    // Unlike the two calls above, this one makes the value itself and returns the handle that
    // keeps it in force; discarding the result would end the fade at once.
    auto fade = figure->push_modifier(0.5);
    auto fade2 = figure->push_modifier(0.25);
    EXPECT_EQ(combine_alpha(figure->alpha_list), 0.125f);
    fade.reset();
    EXPECT_EQ(combine_alpha(figure->alpha_list), 0.25f);
}

TEST_F(Figure, APullOverrideOfZeroBeatsTheMotionsPull) {
    figure->play_motion(string_t("PULLED"), 0.0);
    EXPECT_EQ(figure->pull, 2.0f);
    auto hold = std::make_shared<float>(0.0f);
    auto lift = std::make_shared<float>(0.5f);
    // NaN marks an entry that gives no value. Zero cannot serve for that, because an override of 0
    // is a real request.
    auto ignored = std::make_shared<float>(std::nanf(""));
    figure->pull_override_list = std::make_unique<std::vector<std::weak_ptr<float>>>();
    figure->pull_override_list->push_back(hold);
    figure->pull_override_list->push_back(ignored);
    // The lists were filled directly, so the pull stays stale until it is recomputed.
    figure->recompute_modifier();
    EXPECT_EQ(figure->pull, 0.0f);
    figure->pull_add_list = std::make_unique<std::vector<std::weak_ptr<float>>>(1, lift);
    figure->recompute_modifier();
    // The additions apply on top of the override: 0 + 0.5.
    EXPECT_EQ(figure->pull, 0.5f);
    hold.reset();
    ignored.reset();
    figure->recompute_modifier();
    // Both overrides have expired, so the motion's own 2 counts again, plus the 0.5 still held.
    // The emptied override list is freed on the way.
    EXPECT_EQ(figure->pull, 2.5f);
    EXPECT_EQ(figure->pull_override_list, nullptr);

    // The default pull counts again when the motion gives none.
    figure->set_base_values(3.0f, std::nanf(""));
    EXPECT_EQ(figure->pull, 2.5f);  // the motion's 2 still counts
    figure->play_motion(string_t("WAVE"), 0.0);
    // WAVE brings no pull of its own, so the default 3 stands in for it: 3 + 0.5.
    EXPECT_EQ(figure->pull, 3.5f);
    EXPECT_EQ(figure->pull_extra, 0.0f);
}

TEST_F(Figure, TheNewestInvertRequestDecides) {
    EXPECT_FALSE(figure->is_inverted());
    auto on = std::make_shared<bool>(true);
    auto off = std::make_shared<bool>(false);
    figure->push_invert(on);
    figure->push_invert(off);
    EXPECT_EQ(figure->invert_counter, 3u);
    EXPECT_FALSE(figure->is_inverted());
    // Releasing the newest request hands the decision to the one before it. The counter does not
    // go down, as the next check of it shows.
    off.reset();
    EXPECT_TRUE(figure->is_inverted());
    figure->push_invert(nullptr);  // counts nothing
    EXPECT_EQ(figure->invert_counter, 3u);
    on.reset();
    // Asking also clears out expired requests, so the list is empty after this call and not before
    // it.
    EXPECT_FALSE(figure->is_inverted());
    EXPECT_TRUE(figure->invert_requests.empty());
}

TEST_F(Figure, TheModelRenderCallbackNeedsAnOwnerAndMaySkipTheDrawing) {
    EXPECT_FALSE(figure->on_model_render(true, 1, 0, 0));  // no owner: nothing asked
    puppet_t handle(figure);
    std::vector<int> passes;
    handle.set_render_callback([&](const render_callback_param_t& p) {
        // The cast is to a reference, so a parameter of another type would throw and fail the test
        // instead of passing unnoticed.
        const auto& model = dynamic_cast<const model_render_callback_param_t&>(p);
        passes.push_back(model.pass);
        return model.pass == 4;
    });
    // Setting the callback on the handle also registers the figure with its body, which later
    // calls back through a function and a context pointer.
    EXPECT_EQ(body->notified_figure, figure.get());
    ASSERT_NE(body->notified_callback, nullptr);
    EXPECT_TRUE(body->notified_callback(body->notified_context, model_render_callback_param_t(&handle, true, 4, 0, 0)));
    EXPECT_TRUE(figure->on_model_render(true, 4, 1, 2));
    EXPECT_FALSE(figure->on_model_render(false, 2, 1, 2));
    // Three calls arrive, one through the body and two direct; a true answer, given for pass 4
    // only, asks to skip the drawing.
    EXPECT_EQ(passes, (std::vector<int>{4, 4, 2}));
}

TEST_F(Figure, ACloneSharesThePassivesAndHasNoCallbacks) {
    puppet_t handle(figure);
    figure->event_callback = [](puppet_t*, int, double) {};
    handle.set_render_callback([](const render_callback_param_t&) { return false; });
    std::shared_ptr<void> guard = handle.add_passive(string_t("GUARD"), 3, 0);
    auto fade = handle.push_modifier(0.5);
    figure->base_position = D3DXVECTOR3(1, 2, 3);

    const std::shared_ptr<puppet_t> copy = handle.clone();
    ASSERT_NE(copy, nullptr);
    implement_t& c = *copy->raw;
    EXPECT_EQ(c.owner, copy.get());
    EXPECT_FALSE(c.event_callback);
    EXPECT_FALSE(c.render_callback);
    EXPECT_EQ(c.stand_handle, figure->stand_handle);
    EXPECT_EQ(c.base_position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(c.table, table);
    EXPECT_EQ(combine_alpha(c.alpha_list), 0.5f);
    auto* copied_body = dynamic_cast<noting_body*>(c.body.get());
    ASSERT_NE(copied_body, nullptr);
    // The copy has a body and log of its own and goes straight to the highest passive, without
    // passing through BASIC and STAND.
    EXPECT_EQ(copied_body->take(), (std::vector<std::string>{"play GUARD"}));

    // One release ends GUARD for both figures since they share the passive, but each one notices
    // only in its own advance.
    guard.reset();
    body->take();
    figure->advance_step(0.01);
    c.advance_step(0.01);
    EXPECT_EQ(body->take(), (std::vector<std::string>{"play STAND random"}));
    EXPECT_EQ(copied_body->take(), (std::vector<std::string>{"play STAND random"}));

    body->clonable = false;
    // A figure cannot be copied without its body, so callers of clone() must expect null.
    EXPECT_EQ(handle.clone(), nullptr);
}

// ------------------------------------------------------------ advance, draw

TEST_F(Figure, AThreeDimensionalBodyAdvancesInStepsOfAtMostTwoHundredths) {
    struct Case {
        bool three_d;
        double dt;
        std::vector<double> steps;
    };
    // A 3D step is split into the fewest equal parts of at most 0.02: 0.05 / 0.02 = 2.5 makes
    // three, 0.021 makes two of 0.0105, and exactly 0.02 stays whole. Other bodies take the step
    // in one piece.
    const Case cases[] = {
        {true, 0.05, {0.05 / 3, 0.05 / 3, 0.05 / 3}},
        {true, 0.02, {0.02}},
        {true, 0.021, {0.0105, 0.0105}},
        {false, 0.05, {0.05}},
    };
    for (const Case& c : cases) {
        body->three_d = c.three_d;
        body->steps.clear();
        advance_info info;
        info.dt = c.dt;
        info.running = 1;
        figure->advance(info);
        EXPECT_EQ(body->steps, c.steps) << c.dt;
    }
    body->steps.clear();
    // running keeps its default here, and then no time reaches the body at all.
    advance_info stopped;
    stopped.dt = 0.05;
    figure->advance(stopped);
    EXPECT_TRUE(body->steps.empty());
}

class Placement : public Figure {
protected:
    // Identity matrices make the projected depth equal to z, and an eye far back on the z axis
    // makes distances easy to follow.
    void SetUp() override {
        Figure::SetUp();
        view.captured.viewport = {0, 0, 100, 100, 0.0f, 1.0f};
        D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(&view.captured.view));
        D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(&view.captured.projection));
        view.eye = D3DXVECTOR3(0.0f, 0.0f, -100.0f);
        context.view = &view;
    }

    graphic::view_snapshot_t view;
    render::prepare_info_t context{};
};

TEST_F(Placement, AnAlphaFactorOfZeroGivesOneUpdateAtAlphaZeroThenNone) {
    auto fade = figure->push_modifier(1.0);
    figure->prepare(context);
    ASSERT_EQ(body->colours.size(), 1u);
    EXPECT_EQ(body->colours[0], 0xFFFFFFFFu);
    *fade = 0.0;
    figure->prepare(context);
    // The first prepare at zero tells the body to vanish; the second has nothing new to say and
    // must not update it again.
    figure->prepare(context);
    ASSERT_EQ(body->colours.size(), 2u);
    EXPECT_EQ(body->colours[1] >> 24, 0u);
    EXPECT_EQ(figure->alpha, 0);
    *fade = 0.5;
    figure->prepare(context);
    ASSERT_EQ(body->colours.size(), 3u);
    EXPECT_EQ(body->colours[2], 0x80FFFFFFu);  // 255 * 0.5 + 0.5
    figure->render(render::pass_info_t{});
    EXPECT_EQ(body->drawn, std::vector<int>{128});
}

TEST_F(Placement, PositionScaleBrightnessSortKeyAndDepthPull) {
    figure->offset = D3DXVECTOR3(1.0f, 2.0f, 0.5f);
    figure->base_position = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
    figure->scale_x = 2.0f;
    figure->scale_y = 0.5f;
    figure->colour = 0xFF804020u;
    auto half = std::make_shared<float>(0.5f);
    figure->push_modifier_b({half});
    figure->pull = 0.0f;  // recomputed only by the advance
    // The counter is shared by the whole program, so only a change from its present value can be
    // tested, not a fixed number.
    const int counter = render::change_counter;
    figure->prepare(context);
    // The offset is scaled and then added to the base: x 1 x 2, y 2 x 0.5, z 0.5 x 2 + 0.5. The z
    // axis goes by scale_x.
    EXPECT_EQ(figure->position, D3DXVECTOR3(2.0f, 1.0f, 1.5f));
    // Brightness 0.5 halves the colour channels, 80 40 20 to 40 20 10 in hex, and leaves alpha
    // alone.
    EXPECT_EQ(body->colours.back(), 0xFF402010u);
    EXPECT_EQ(body->positions.back(), figure->position);
    EXPECT_EQ(figure->depth, 1.5f);  // the projected depth
    EXPECT_NE(render::change_counter, counter);

    // A pull of 3 draws the figure 0.5 nearer (sy 0.5 x (3 - 2)) at the same
    // apparent size.
    figure->pull = 3.0f;
    figure->prepare(context);
    const D3DXVECTOR3 p = body->positions.back();
    const D3DXVECTOR3 from_eye = figure->position - view.eye;
    const float before = D3DXVec3Length(&from_eye);
    const D3DXVECTOR3 drawn_from_eye = p - view.eye;
    const float after = D3DXVec3Length(&drawn_from_eye);
    EXPECT_NEAR(before - after, 0.5f, 1e-4f);
    // The scale shrinks with the distance: from about 101.52 to 101.02, so 2 becomes about 1.990.
    // The figure's own position is unchanged; just the body gets the nearer one.
    EXPECT_NEAR(body->scales.back()[0], 2.0f * after / before, 1e-6f);
    EXPECT_FALSE(figure->has_second());
    figure->pull_extra = 1.0f;
    figure->prepare(context);
    EXPECT_TRUE(figure->has_second());
}

// ------------------------------------------------------------------ shadow

class Shadow : public Placement {
protected:
    void SetUp() override {
        Placement::SetUp();
        // Three names make 0 to 2 the valid indices. Of the five entries only 2 and 0 qualify,
        // hence "c" then "a", in the order listed.
        table = table_from(R"({"m": {"ogre": {".l": ["a", "b", "c"], ".s": [2, 3, -1, -5, 0]}}})");
        figure = figure_over(body, "OGRE", {{"STAND", 1.0}}, &scene, 'M');
    }

    render::container_t renders;
    core::has_3d_t::shadow_list_t shadows;
    figure_scene_t scene{nullptr, &renders, &shadows};
};

TEST_F(Shadow, AnchorsComeFromThePointsInRange) {
    figure->set_shadow(nullptr, 1.0f, 100.0f);
    ASSERT_NE(figure->shadow, nullptr);
    EXPECT_EQ(body->asked, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(figure->shadow->anchors.size(), 2u);
    EXPECT_EQ(shadows.size(), 1u);
    // The scene's list refers to the batch weakly; the shadow keeps it alive.
    EXPECT_EQ(shadows[0].lock(), figure->shadow->batch);

    // Size 0 removes the shadow, and the batch goes with its last user.
    figure->set_shadow(nullptr, 0.0f, 100.0f);
    EXPECT_EQ(figure->shadow, nullptr);
    EXPECT_EQ(implement_t::shadow_t::live_batch(), nullptr);
}

TEST_F(Shadow, FullAlphaDrawsTwoLayersOfHalfAlphaOncePerBatchFrame) {
    // Without anchors the shadow is a single quad, which gives the four vertices checked below.
    figure->figure->shadow_anchors.clear();
    const float offset[3] = {0.0f, 0.1f, 1.0f};
    figure->set_shadow(offset, 2.0f, 100.0f);
    implement_t::shadow_t& s = *figure->shadow;
    s.set_alpha(255);
    // Full alpha is split in two: 255 / 2 = 127, or 0x7F, for each layer.
    EXPECT_EQ(s.layers, 2);
    EXPECT_EQ(s.colour, 0x7FFFFFFFu);

    const float at[3] = {4.0f, 9.0f, -2.0f};
    s.update(at, 0.5f);  // size 2 x scale 0.5: a quad of side 1 at full opacity
    EXPECT_EQ(s.factor, 1.0f);
    // The centre is x 4 and z -2 + 1 = -1, the offset being unscaled; half a side of 0.5 gives 3.5
    // to 4.5 and -1.5 to -0.5. The height does not follow the 9 passed in.
    EXPECT_EQ(s.vertices[0].x, 3.5f);
    EXPECT_NEAR(s.vertices[0].y, 0.3f, 1e-6f);
    EXPECT_EQ(s.vertices[0].z, -1.5f);
    EXPECT_EQ(s.vertices[3].x, 4.5f);
    EXPECT_EQ(s.vertices[3].z, -0.5f);
    EXPECT_EQ(s.vertices[3].diffuse, 0x7FFFFFFFu);
    // Both layers index the same four vertices, so the second costs six more indices and no
    // vertices.
    EXPECT_EQ(s.batch->indices, (std::vector<uint16_t>{0, 2, 1, 3, 1, 2, 0, 2, 1, 3, 1, 2}));
    EXPECT_EQ(s.batch->vertices.size(), 4u);
    s.update(at, 0.5f);  // the same batch frame: appended once
    EXPECT_EQ(s.batch->vertices.size(), 4u);

    // The figure's preparation feeds the shadow: alpha 128 is one layer.
    auto fade = figure->push_modifier(0.5);
    figure->scale_x = 0.5f;  // the scale the shadow was placed for
    // Drawing closes the batch frame. Without it the next prepare would count as the same frame
    // and append nothing.
    s.batch->draw(render::pass_info_t{});
    figure->prepare(context);
    EXPECT_EQ(s.layers, 1);
    EXPECT_EQ(s.pending_position, figure->position);
    EXPECT_EQ(s.batch->indices.size(), 6u);
    EXPECT_EQ(s.batch->vertices[0].diffuse, 0x80FFFFFFu);
    // Faint layers draw nothing.
    *fade = 0.01;
    // The factor 0.01 leaves an alpha of about 3 out of 255, too faint to be appended.
    s.batch->draw(render::pass_info_t{});
    figure->prepare(context);
    EXPECT_TRUE(s.batch->indices.empty());
}

// ------------------------------------------------------------- the handles

TEST(PuppetHandle, RegistersTheFigureAndLetsGoOfIt) {
    // The effect number 7 is looked up as the entry ".EFFECT_7" of kind 'E'.
    const auto table = table_from(R"({"E": {".EFFECT_7": {".l": "Core"}}})");
    render::container_t renders;
    figure_scene_t scene{nullptr, &renders, nullptr};
    std::weak_ptr<implement_t> gone;
    {
        puppet_t effect(&scene, 7, false, 0, 1.0f, 0.0f, 0.0f, false);
        EXPECT_EQ(effect.raw->kind, 'E');
        EXPECT_EQ(effect.raw->figure->locater_names, (std::vector<string_t>{"Core"}));
        EXPECT_EQ(effect.raw->owner, &effect);
        // An effect starts with an invert counter of 0 and no STAND passive, whereas the unit
        // below starts at 1.
        EXPECT_EQ(effect.raw->invert_counter, 0u);
        EXPECT_EQ(effect.raw->stand_handle, nullptr);
        puppet_t unit(&scene, 'S', string_t("HERO"), 2.0f, false);
        EXPECT_EQ(unit.raw->invert_counter, 1u);
        puppet_t quiet(&scene, 8, false, 0, 1.0f, 0.0f, 0.0f, true);
        int live = 0;
        // Entries are weak, so expired ones are passed over. Three handles exist but two count:
        // the one made with a last argument of true stays out.
        for (const auto& entry : renders.entries) live += !entry.expired();
        EXPECT_EQ(live, 2);
        gone = effect.figure;
    }
    // The container outlives the handles here, which shows that registering a figure does not keep
    // it alive.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
