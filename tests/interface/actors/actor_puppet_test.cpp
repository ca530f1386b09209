// The actor over the figure engine's own figures: the engine's factory in
// place of the recording one, and what the actor writes and requests read
// back from the engine's figures (placement, fades, scales, rebuilds,
// motions, passive handles and the residuum).
#include "actor_fixture.h"
#include "engine/hook_slot.h"
#include "interface/actors/puppet_figure.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace actor_puppet_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::actor_t;
using Interface::puppet_figure_t;

// Races: 1 a unit figure, 3 a model (ENEMY), 4 a model (OBJ) with a
// passive, 5 an effect figure.
const char* const rows =
    "1 \"S\" 9  \"\"      \"\"     0    0 1.5 0   0    2 nan nan 0\n"
    "3 \"M\" 0  \"golem\" \"\"     0.5  0 1   0.4 0.25 0 2   3   0\n"
    "4 \"M\" 0  \"crate\" \"idle\" -1   0 2   0   0    0 1   1   0\n"
    "5 \"E\" 42 \"\"      \"\"     3    4 2   0   0    0 1   1   0\n";

class actor_puppet_test : public actor_fixture {
protected:
    actor_puppet_test() { figure_factory_hook_.emplace(&Interface::set_figure_factory, &engine_); }
    ~actor_puppet_test() override {
        // The actors and their figures go before the factory changes back.
        ui.reset();
        figure_factory_hook_.reset();
    }

    static puppet::implement_t& engine_of(const actor_t& actor) {
        auto* figure = dynamic_cast<puppet_figure_t*>(actor.puppet.get());
        EXPECT_NE(figure, nullptr);
        return *figure->puppet().raw;
    }
    static std::vector<double> fades(const puppet::implement_t& figure) {
        std::vector<double> values;
        for (const auto& value : puppet::live_values(figure.alpha_list)) values.push_back(*value);
        return values;
    }

    Interface::puppet_figures_t engine_;
    std::optional<dunvel::scoped_hook> figure_factory_hook_;
};

TEST_F(actor_puppet_test, EveryKindStandsAsAnEngineFigure) {
    load(rows);
    auto a = add(10, 1), c = add(12, 3), d = add(13, 4), e = add(14, 5);
    ASSERT_TRUE(a && c && d && e);
    ASSERT_TRUE(a->puppet && c->puppet && d->puppet && e->puppet);
    EXPECT_TRUE(figures.requests.empty());
    EXPECT_EQ(engine_of(*a).kind, 'S');
    EXPECT_EQ(engine_of(*c).kind, 'M');
    EXPECT_EQ(engine_of(*e).kind, 'E');
    // The unit figures hold the engine's default passives; the model's own
    // standing passive is held by the actor.
    EXPECT_TRUE(engine_of(*a).stand_handle && engine_of(*a).basic_handle);
    EXPECT_EQ(d->passives.size(), 1u);
    // Base values and the locater point reach the engine.
    EXPECT_EQ(a->puppet->figure_value(), 2.0f);
    EXPECT_EQ(engine_of(*a).pull_default, 2.0f);
    EXPECT_EQ(engine_of(*c).pull_extra, 1.0f);
    EXPECT_EQ(dynamic_cast<puppet_figure_t&>(*c->puppet).locater(), D3DXVECTOR3(0.0f, 0.0f, -0.25f));
    // Lift and depth, and the actor's display point, once placed.
    c->puppet->recompute();
    EXPECT_EQ(engine_of(*c).offset, D3DXVECTOR3(0.0f, 0.4f, 0.25f));
    EXPECT_EQ(engine_of(*a).base_position, a->display);
}

TEST_F(actor_puppet_test, PositionFadeAndScaleReachTheEngine) {
    load(rows);
    auto actor = add(10, 1);
    puppet::implement_t& figure = engine_of(*actor);
    actor->set_position(D3DXVECTOR3(1.0f, 20.0f, 2.0f));
    EXPECT_EQ(fades(figure), (std::vector<double>{0.5}));
    // The body's advance places the figure: position and fade.
    actor->puppet->advance_body(0.0);
    EXPECT_EQ(figure.base_position, D3DXVECTOR3(1.0f, 20.0f, 2.0f));
    EXPECT_FLOAT_EQ(figure.alpha_factor, 0.5f);
    actor->set_position(D3DXVECTOR3(1.0f, 10.0f, 2.0f));
    EXPECT_TRUE(fades(figure).empty());

    auto twice = actor->push_scale(2.0f);
    actor->puppet->advance_body(0.0);
    EXPECT_EQ(figure.scale_x, 2.0f);
    EXPECT_EQ(figure.base_position, D3DXVECTOR3(1.0f, 10.0f, 2.0f));
    EXPECT_FLOAT_EQ(figure.alpha_factor, 1.0f);
    twice.reset();
    actor->update_scale();
    actor->puppet->advance_body(0.0);
    EXPECT_EQ(figure.scale_x, 1.0f);
}

TEST_F(actor_puppet_test, RebuildHandsTheFadesToTheNewEngineFigure) {
    load(rows);
    auto actor = add(10, 1);
    auto shade = actor->push_alpha(0.25);
    actor->rebuild(static_cast<gameid::RACE_ID>(3), 2.0f, 1.0f, 0);
    puppet::implement_t& made = engine_of(*actor);
    EXPECT_EQ(made.kind, 'M');
    EXPECT_EQ(fades(made), (std::vector<double>{0.25}));
    EXPECT_EQ(actor->puppet->figure_value(), 2.0f);
    shade.reset();
    EXPECT_TRUE(fades(made).empty());
}

TEST_F(actor_puppet_test, MotionsWithoutTableEntryPlayTheInertBodyForNoTime) {
    load(rows);
    auto actor = add(10, 1);
    // Without a table entry a motion plays the body motion of its name
    // once; the inert body's motions take no time, so the end entry sits
    // on the next double above 0.
    const double tick = std::nextafter(0.0, 1.0);
    EXPECT_EQ(ui->implement->motion_length(static_cast<gameid::UNIT_ID>(10), string_t("DAMAGE")), tick);
    const auto* timing = ui->implement->motion_timing(static_cast<gameid::UNIT_ID>(10), string_t("DAMAGE"));
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->times, (std::array<double, 4>{0.0, 0.0, 0.0, tick}));
    // The inert body starts no motion: the figure goes back to its passives.
    EXPECT_FALSE(actor->puppet->play_motion(string_t("DAMAGE"), 0.5));
    EXPECT_FALSE(actor->puppet->motion_played());
    // The passive handle works though the body plays nothing.
    actor->hungry(true);
    ASSERT_TRUE(actor->hungry_passive);
    const std::weak_ptr<void> passive = actor->hungry_passive;
    actor->hungry(false);
    EXPECT_TRUE(passive.expired());
    actor->puppet->advance_body(0.02);
}

TEST_F(actor_puppet_test, ResiduumKeepsTheEngineFiguresValue) {
    load(rows);
    auto first = add(10, 1, 4, 4);
    const D3DXVECTOR3 where = first->display;
    first.reset();
    auto second = add(10, 3, 6, 6);
    ASSERT_EQ(ui->implement->residua->count(10), 1u);
    const auto& left = ui->implement->residua->at(10);
    EXPECT_EQ(*left.display_position(), where);
    EXPECT_EQ(left.figure_value(), 2.0f);
}

TEST_F(actor_puppet_test, TintsFloorClipsAndPointsReachTheEngineFigure) {
    load(rows);
    auto a = add(10, 1);
    puppet::implement_t& raw = engine_of(*a);
    // A tint joins the colour list while it is held.
    auto tint = a->puppet->push_tint(D3DXCOLOR(0.5f, 0.5f, 1.0f, 1.0f));
    ASSERT_EQ(puppet::live_values(raw.colour_list).size(), 1u);
    EXPECT_EQ(puppet::live_values(raw.colour_list)[0], tint);
    tint.reset();
    EXPECT_TRUE(puppet::live_values(raw.colour_list).empty());
    // The floor clip holds the depth pull at 0 in place of the motion's.
    auto clip = a->puppet->clip_below_floor();
    EXPECT_TRUE(std::isnan(raw.pull_motion));
    ASSERT_TRUE(raw.pull_override_list);
    ASSERT_EQ(raw.pull_override_list->size(), 1u);
    EXPECT_EQ(raw.pull_override_list->front().lock(), clip);
    // A number outside the figure's point names has no point.
    EXPECT_FALSE(a->puppet->point(99));
}

TEST(puppet_figure, TimingRecordTakesStartContactReleaseAndEnd) {
    puppet::anime_timing_t timing;
    timing.l_value = 0.5;
    timing.h_time = 1.0;
    timing.d_time = 1.25;
    timing.length = 2.0;
    timing.has_hd = true;
    const Interface::motion_timing_t values = Interface::motion_timing_of(timing);
    EXPECT_EQ(values.times, (std::array<double, 4>{0.5, 1.0, 1.25, 2.0}));
    EXPECT_TRUE(values.flag);
}

}  // namespace
