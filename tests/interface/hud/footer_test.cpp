// The actor footer: the hit-point rules (floors, ceiling, number, colour),
// the gates that build and drop widgets with the info input and the marker
// mask, placement under the feet, the party gauge hide, and the rebuild on
// a marker kind change.
#include "actor_fixture.h"
#include "engine/hook_slot.h"
#include "engine/view_snapshot.h"
#include "interface/hud/footer.h"
#include "interface/hud/hud_nodes.h"
#include "ui/font_text.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace footer_test {

using namespace dunvel;
using namespace dunvel::screen_testing;
using Interface::footer_t;

// Race 1 an ordinary unit, race 2 one whose flag bit 4 makes footers texts.
const char* const rows =
    "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n"
    "2 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 16\n";

// Puts a known view into the shared snapshot and clears the text-visible setting, keeping the old
// ones in members. Those members are filled before the constructor body runs, so `saved` holds the
// state from before the test view goes in.
struct footer_test : actor_fixture {
    graphic::view_snapshot_t saved = graphic::shared_view_snapshot();
    Interface::text_visible_fn setting = Interface::set_text_visible_setting(nullptr);

    footer_test() {
        load(rows);
        // x and y scaled by 0.05, depth the world z.
        auto& view = graphic::shared_view_snapshot();
        // With this view a point x lands at (0.05 * x + 1) * 640 on a 1280 x 720 screen, and since
        // the projection is the identity, distance does not change the place.
        view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, 0.05f, 0.05f, 1.0f);
        view.captured.view = scale;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        view.captured.projection = identity;
    }
    // The snapshot, the setting and both lists outlive the fixture; without this a test would hand
    // its view, hidden gauges or reveals to the next one.
    ~footer_test() override {
        graphic::shared_view_snapshot() = saved;
        (void)Interface::set_text_visible_setting(setting);
        Interface::footer_reveal_list().clear();
        Interface::hud_hidden_tokens().clear();
    }

    // The kind is set right after the unit is added and before any footer operation, because the
    // footer is built for the kind found then. A z of 0.5 puts the feet in front of the camera; a
    // negative one would make the footer transparent.
    std::shared_ptr<Interface::actor_t> unit(int32_t id, int32_t kind, int32_t race = 1) {
        auto made = ui->implement->add_actor(init(id, race));
        made->marker.kind = kind;
        figure_of(*made).position = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
        return made;
    }
    // One frame: the inputs of the sub-step, then the footer's prepare.
    void frame(footer_t& footer) {
        advance_info info;
        // The inputs go first, since prepare builds or drops widgets by what they found.
        core->inputters().dispatch(info);
        draw::draw_context root = draw::draw_context::root();
        footer.prepare(root);
    }
    static size_t live_children(footer_t& footer) {
        size_t n = 0;
        for (const auto& entry : footer.entries) n += entry.expired() ? 0 : 1;
        return n;
    }
};

TEST_F(footer_test, HitPointsFloorCeilingNumberAndColour) {
    // The percent comes from the amounts with their fractions, the number from the truncated
    // current value: 10.9 of 40 is 27.25, so 27, where 10 of 40 would give 25. The table has the
    // maximum first, but set_footer_hp takes the current value first.
    const struct {
        int32_t mode;
        double maximum, current;
        int32_t percent;
        const char* number;
        uint32_t colour;
    } cases[] = {
        {0, 0.0, 0.5, 0, "0", 0xFFFFFFFF},      // no maximum counts 1; a fraction is nothing
        {0, 40.0, 55.0, 100, "40", 0xFFFFFFFF},  // above the maximum: full, the maximum
        {1, 40.0, 10.9, 27, "10", 0xFFFF952B},   // a pinch: orange; the number truncated
        {0, 3.5, 1.2, 34, "1", 0xFFFFFFFF},
        {0, std::nan(""), std::nan(""), 0, "0", 0xFFFFFFFF},  // NaN: nothing of one
    };
    for (const auto& c : cases) {
        auto actor = unit(7, 6);
        actor->set_footer_hp(c.mode, c.current, c.maximum);
        footer_t& footer = *actor->footer;
        ASSERT_TRUE(footer.hp && footer.text) << c.current;
        EXPECT_EQ(footer.hp->value.target, c.percent) << c.current;
        // On a new footer the shown value starts at its target instead of moving there.
        EXPECT_EQ(footer.hp->value.shown, c.percent) << c.current;
        EXPECT_EQ(footer.hp->large != 0, c.mode == 1);
        EXPECT_EQ(footer.text->text.str(), c.number) << c.current;
        EXPECT_EQ(footer.text->color, c.colour);
        EXPECT_TRUE(footer.text->large);
        ui->implement->erase_actor(7);
    }
}

TEST_F(footer_test, UnitGaugeShowsAtOnceAndItsNumberOnlyWithTheInfoInput) {
    auto actor = unit(1, 8);
    actor->set_footer_hp(0, 30.0, 60.0);
    footer_t& footer = *actor->footer;
    frame(footer);
    ASSERT_TRUE(footer.hp->frame && footer.hp->gauge);
    // The number is already kept in `text`, but has no widget to draw it until the info input is
    // on.
    EXPECT_FALSE(footer.text->widget);
    EXPECT_DOUBLE_EQ(footer.hp->gauge->value, 50.0);

    // A reveal token turns the input on while it lives.
    auto token = std::make_shared<int>(0);
    // The list does not keep the token alive, so resetting `token` below is enough to end the
    // reveal in the next frame.
    Interface::global_weak_list_purge(token);
    frame(footer);
    ASSERT_TRUE(footer.text->widget);
    EXPECT_EQ(footer.text->widget->text.str(), "30");
    token.reset();
    frame(footer);
    EXPECT_FALSE(footer.text->widget);
    EXPECT_TRUE(footer.hp->gauge);
}

TEST_F(footer_test, TheTextVisibleSettingKeepsTextsAndOtherKindsGateTheirGauge) {
    auto actor = unit(1, 3);
    actor->set_footer_hp(0, 5.0, 10.0);
    actor->set_footer_text("Slime");
    footer_t& footer = *actor->footer;
    EXPECT_FALSE(footer.hp);  // a text drops the gauge
    // Hit points set after the text bring the gauge back beside it; in the other order the text
    // removes it.
    actor->set_footer_hp(0, 5.0, 10.0);
    frame(footer);
    EXPECT_FALSE(footer.hp->gauge);
    EXPECT_FALSE(footer.text->widget);
    // An optional, so that reset() can put the old setting back in the middle of the test.
    std::optional<dunvel::scoped_hook> text_visible;
    text_visible.emplace(&Interface::set_text_visible_setting, [] { return true; });
    frame(footer);
    EXPECT_TRUE(footer.hp->gauge);
    ASSERT_TRUE(footer.text->widget);
    EXPECT_EQ(footer.text->widget->text.str(), "Slime");
    EXPECT_EQ(footer.text->widget->font_size, 15u);
    // Kind 0 hides whatever the input says.
    auto plain = unit(2, 0);
    plain->set_footer_text("Rock");
    frame(*plain->footer);
    EXPECT_FALSE(plain->footer->text->widget);
    text_visible.reset();
    frame(footer);
    EXPECT_FALSE(footer.hp->gauge);
    EXPECT_FALSE(footer.text->widget);
}

TEST_F(footer_test, AHiddenGaugeKeepsItsWidgetsOutOfSightAndShowsThemAgain) {
    auto actor = unit(1, 3);  // a gauge gated by the info input
    actor->set_footer_hp(0, 5.0, 10.0);
    footer_t& footer = *actor->footer;
    std::optional<dunvel::scoped_hook> text_visible;
    text_visible.emplace(&Interface::set_text_visible_setting, [] { return true; });
    frame(footer);
    // Holding the widgets keeps their addresses from being reused, so the equality checks further
    // down prove that the same objects came back.
    const auto shown_frame = footer.hp->frame;
    const auto shown_gauge = footer.hp->gauge;
    ASSERT_TRUE(shown_frame && shown_gauge);
    const auto picture = shown_frame->texture;
    EXPECT_EQ(live_children(footer), 2u);
    text_visible.reset();
    frame(footer);
    // The gauge pointer is null while hidden, although the widget itself is set aside for the next
    // showing.
    EXPECT_FALSE(footer.hp->gauge);
    EXPECT_EQ(live_children(footer), 0u);  // kept, but no child: nothing draws
    // The value goes on changing without widgets: 2 of 10 is reached during these steps, so the
    // gauge returns at 20 with no movement left to show.
    actor->set_footer_hp(0, 2.0, 10.0);
    for (int i = 0; i < 60; ++i) step();
    text_visible.emplace(&Interface::set_text_visible_setting, [] { return true; });
    frame(footer);
    EXPECT_EQ(footer.hp->frame, shown_frame);
    EXPECT_EQ(footer.hp->gauge, shown_gauge);
    EXPECT_EQ(footer.hp->frame->texture, picture);
    EXPECT_EQ(live_children(footer), 2u);
    EXPECT_DOUBLE_EQ(footer.hp->gauge->value, 20.0);  // the value reached while hidden
    // Other pictures (the large set) make new widgets.
    actor->set_footer_hp(1, 2.0, 10.0);
    frame(footer);
    ASSERT_TRUE(footer.hp->frame);
    EXPECT_NE(footer.hp->frame, shown_frame);
    EXPECT_NE(footer.hp->gauge, shown_gauge);
    EXPECT_EQ(live_children(footer), 2u);
}

TEST_F(footer_test, ModeSwapsColourAndImagesAndKeepsTheShownValue) {
    auto actor = unit(1, 9);
    actor->set_footer_hp(0, 20.0, 40.0);
    footer_t& footer = *actor->footer;
    frame(footer);
    const auto first_frame = footer.hp->frame;
    ASSERT_TRUE(first_frame);
    EXPECT_EQ(Interface::footer_images(9, false).frame, 1216);
    actor->set_footer_hp(1, 20.0, 40.0);
    // Dropped by the call itself; the large widgets are made only in the next frame.
    EXPECT_FALSE(footer.hp->frame);  // dropped for the large set
    EXPECT_EQ(footer.text->color, 0xFFFF952Bu);
    frame(footer);
    ASSERT_TRUE(footer.hp->frame);
    EXPECT_NE(footer.hp->frame, first_frame);
    EXPECT_DOUBLE_EQ(footer.hp->gauge->value, 50.0);
    EXPECT_EQ(Interface::footer_images(9, true).frame, 1221);
    EXPECT_EQ(Interface::footer_images(9, true).fill, 1231);
    // A lower value moves the gauge, it does not jump.
    actor->set_footer_hp(1, 10.0, 40.0);
    // No step has passed, so the gauge still shows 50 although the target is 25; the 60 steps
    // below carry it there.
    frame(footer);
    EXPECT_DOUBLE_EQ(footer.hp->gauge->value, 50.0);
    for (int i = 0; i < 60; ++i) step();
    frame(footer);
    EXPECT_DOUBLE_EQ(footer.hp->gauge->value, 25.0);
}

TEST_F(footer_test, ImagesOfEveryKind) {
    // Kinds 8, 11, 12 and 13 have pictures of their own here; the others in the table, -1
    // included, fall to 1214. A fill is its frame plus 10, and the large set adds 5 to both.
    const struct {
        int32_t kind, frame, fill;
    } cases[] = {{0, 1214, 1224}, {5, 1214, 1224}, {6, 1214, 1224}, {8, 1215, 1225}, {11, 1216, 1226},
                 {12, 1213, 1223}, {13, 1212, 1222}, {14, 1214, 1224}, {-1, 1214, 1224}};
    for (const auto& c : cases) {
        EXPECT_EQ(Interface::footer_images(c.kind, false).frame, c.frame) << c.kind;
        EXPECT_EQ(Interface::footer_images(c.kind, false).fill, c.fill) << c.kind;
        EXPECT_EQ(Interface::footer_images(c.kind, true).frame, c.frame + 5) << c.kind;
        EXPECT_EQ(Interface::footer_images(c.kind, true).fill, c.fill + 5) << c.kind;
    }
}

TEST_F(footer_test, PlacementUnderTheFeetAndTransparentBehindTheCamera) {
    auto actor = unit(1, 12);
    actor->side = 1;
    // The height of 7 must not matter, as placement puts 0.05 in its stead: (1 - 0.0025) * 360 =
    // 359.1 gives row 359, while a height of 7 would give 234.
    figure_of(*actor).position = D3DXVECTOR3(20.0f, 7.0f, 0.25f);
    figure_of(*actor).alpha = 0.5f;
    actor->set_footer_hp(0, 5.0, 10.0);
    footer_t& footer = *actor->footer;
    frame(footer);
    EXPECT_EQ(footer.priority(), 0x7FFF8002);
    EXPECT_FLOAT_EQ(footer.depth(), 0.25f);
    // x: (0.05 * 20 + 1) * 640; y: the height is replaced by 0.05.
    EXPECT_EQ(footer.last_x, 1280);
    EXPECT_EQ(footer.last_y, static_cast<int32_t>(std::nearbyint((1.0f - 0.05f * 0.05f) * 360.0f)));
    EXPECT_FLOAT_EQ(footer.transform->_41, 1280.0f);
    EXPECT_FLOAT_EQ(footer.transform->_42, static_cast<float>(footer.last_y) + 10.0f);
    EXPECT_DOUBLE_EQ(footer.alpha, 0.5);
    // A change of the view, the projection, the viewport or the feet moves
    // the panel; the same ones keep it where it was.
    auto& view = graphic::shared_view_snapshot();
    const graphic::view_capture_t first = view.captured;
    // The changes pile up until `first` is put back, and each is checked by the coordinate it
    // moves. Here (0.025 * 20 + 1) * 640 = 960.
    view.captured.view._11 = 0.025f;
    frame(footer);
    EXPECT_EQ(footer.last_x, 960);
    // The row goes from 359.1 to 359.55, which rounds to 360: a single pixel shows that the
    // projection was read again.
    view.captured.projection._22 = 0.5f;
    frame(footer);
    EXPECT_EQ(footer.last_y, static_cast<int32_t>(std::nearbyint((1.0f - 0.5f * 0.05f * 0.05f) * 360.0f)));
    view.captured.viewport.X = 10;
    frame(footer);
    EXPECT_EQ(footer.last_x, 970);
    view.captured = first;
    frame(footer);
    EXPECT_EQ(footer.last_x, 1280);
    frame(footer);
    EXPECT_EQ(footer.last_x, 1280);
    figure_of(*actor).position.x = 0.0f;
    frame(footer);
    EXPECT_EQ(footer.last_x, 640);
    // Behind the camera the footer's alpha is 0 whatever the figure's own alpha, 0.5 here, says.
    figure_of(*actor).position.z = -1.0f;
    frame(footer);
    EXPECT_DOUBLE_EQ(footer.alpha, 0.0);
    EXPECT_TRUE(footer.hp->gauge);  // widgets kept
}

TEST_F(footer_test, AGoneActorReleasesTheWidgetsAndStaysEmpty) {
    auto actor = unit(1, 6);
    actor->set_footer_hp(0, 5.0, 10.0);
    // This copy keeps the footer alive after its actor, which is the state under test.
    const auto footer = actor->footer;
    frame(*footer);
    EXPECT_EQ(live_children(*footer), 2u);
    ui->implement->erase_actor(1);
    // erase_actor leaves the test's own pointer; the actor is gone only once this is dropped too.
    actor.reset();
    frame(*footer);
    EXPECT_EQ(live_children(*footer), 0u);
    frame(*footer);
    EXPECT_EQ(live_children(*footer), 0u);
}

TEST_F(footer_test, AKindChangeRebuildsOnTheNextFooterOperation) {
    auto actor = unit(1, 6);
    actor->set_footer_hp(0, 5.0, 10.0);
    // Kept so that the old footer cannot be freed and its address reused by the new one.
    const auto before = actor->footer;
    // The plain assignment rebuilds nothing; the changed kind takes effect in the set_footer_hp
    // below.
    actor->marker.kind = 0;
    EXPECT_EQ(actor->footer, before);
    EXPECT_TRUE(before->unit_footer);
    actor->set_footer_hp(0, 5.0, 10.0);
    ASSERT_NE(actor->footer, before);
    EXPECT_FALSE(actor->footer->unit_footer);
    EXPECT_FALSE(actor->footer->text);  // no number for other kinds
}

TEST_F(footer_test, AFlaggedRecordShowsItsTextAndNeverAGauge) {
    auto actor = unit(1, 6, 2);
    actor->set_footer_value("Stone", 0, 10.0, 5.0);
    footer_t& footer = *actor->footer;
    EXPECT_FALSE(footer.hp);
    ASSERT_TRUE(footer.text);
    EXPECT_EQ(footer.text->text.str(), "Stone");
    actor->set_footer_hp(0, 5.0, 10.0);
    EXPECT_FALSE(footer.hp);
}

TEST_F(footer_test, KindTwoShowsOnlyWithTheMaskBitAndChildrenDrawFrameGaugeText) {
    auto actor = unit(1, 2);
    actor->set_footer_hp(0, 5.0, 10.0);
    actor->footer->set_text_style("x", false, 0xFFFFFFFF);
    footer_t& footer = *actor->footer;
    // With texts kept visible throughout, the mask alone decides whether this footer shows.
    const dunvel::scoped_hook text_visible(&Interface::set_text_visible_setting, [] { return true; });
    frame(footer);
    EXPECT_FALSE(footer.hp->gauge);
    ui->implement->marker_mask = 0x20;
    frame(footer);
    EXPECT_TRUE(footer.hp->gauge);
    ASSERT_TRUE(footer.text->widget);
    // The text was made first, yet draws last.
    std::vector<int> order;
    for (const auto& entry : footer.entries) {
        const auto node = entry.lock();
        // Codes by type: 2 a text, 1 a gauge, 0 anything else, here the frame.
        order.push_back(dynamic_cast<widget::font_text_t*>(node.get())     ? 2
                        : dynamic_cast<widget::image_gauge_t*>(node.get()) ? 1
                                                                           : 0);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ui->implement->marker_mask = 0;
    frame(footer);
    EXPECT_FALSE(footer.hp->gauge);
}

TEST_F(footer_test, PartyGaugesHideWhileATokenLivesAndComeBackAfter) {
    auto party = unit(1, 13);
    auto enemy = unit(2, 6);
    party->set_footer_hp(0, 5.0, 10.0);
    enemy->set_footer_hp(0, 5.0, 10.0);
    frame(*party->footer);
    frame(*enemy->footer);
    auto token = std::make_shared<int>(0);
    ui->implement->hide_party_gauges(std::weak_ptr<int>());  // expired: nothing
    EXPECT_FALSE(party->footer->hide_pending);
    // The gauge goes at once, without waiting for a frame; coming back does take one.
    ui->implement->hide_party_gauges(token);
    EXPECT_TRUE(party->footer->hide_pending);
    EXPECT_FALSE(party->footer->hp->gauge);
    EXPECT_FALSE(enemy->footer->hide_pending);
    frame(*party->footer);
    EXPECT_FALSE(party->footer->hp->gauge);
    // Nothing is called when the token ends; the next frame finds it expired and clears the flag.
    token.reset();
    frame(*party->footer);
    EXPECT_FALSE(party->footer->hide_pending);
    EXPECT_TRUE(party->footer->hp->gauge);
}

TEST_F(footer_test, TheHudsFadeOutTakesThePartyGaugesToo) {
    auto party = unit(1, 12);
    party->set_footer_hp(0, 5.0, 10.0);
    frame(*party->footer);
    ASSERT_TRUE(party->footer->hp->gauge);
    // The test passes no token here: the cockpit hides the party gauges itself, until the call
    // with false.
    ui->implement->cockpit->show_loss(true, true);
    EXPECT_TRUE(party->footer->hide_pending);
    EXPECT_FALSE(party->footer->hp->gauge);
    ui->implement->cockpit->show_loss(false, true);
    frame(*party->footer);
    EXPECT_TRUE(party->footer->hp->gauge);
}

TEST_F(footer_test, OneInputPerCoreSharedByItsFooters) {
    auto a = unit(1, 6);
    auto b = unit(2, 7);
    a->set_footer_hp(0, 1.0, 1.0);
    b->set_footer_hp(0, 1.0, 1.0);
    // Units of different kinds hold the same input object, so both footers see one state of the
    // info input.
    EXPECT_EQ(a->footer->input, b->footer->input);
    EXPECT_EQ(a->footer->input->core, core.get());
}

}  // namespace footer_test
