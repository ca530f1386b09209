// The MP pips and their flash, the TP and floor numbers, and the caption
// drawers' queue and fades.
#include "hud_fixture.h"

#include "interface/hud/hud_gauges.h"

#include <gtest/gtest.h>

namespace hud_gauges_test {

using namespace dunvel;
using namespace dunvel::Interface;
using namespace dunvel::screen_testing;

using hud_gauges = hud_fixture;

// Builds the MP, TP and floor gauges and the caption drawers as real widgets and reads back what
// they hold: pictures, positions, digits, opacities, queue and state. The gauge tests make a
// drawer straight from the fixture's core, while the caption tests go through the cockpit, whose
// drawers must be set up first. Changes over time come from step(), so fades and flashes are
// checked between steps. A caption lives by the shared token its caller holds, and dropping that
// token is what ends it.
TEST_F(hud_gauges, MpPipsStandInPairsAndShowTheCurrentValue) {
    const auto mp = make_mp_drawer(core.get(), 0, 0, true);
    mp->set(3, 5, false);
    ASSERT_EQ(mp->pips.size(), 5u);
    // Pips advance 11 in x and alternate between y 9 and 21: index 3 is at 109 + 3 * 11 = 142, 21.
    // The first three, for the value 3, show 1004 and the rest 1003.
    const D3DXVECTOR2 at[] = {{109, 9}, {120, 21}, {131, 9}, {142, 21}, {153, 9}};
    const int32_t images[] = {1004, 1004, 1004, 1003, 1003};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(mp->pips[i]->position, at[i]) << i;
        EXPECT_EQ(image_of(*mp->pips[i]), images[i]) << i;
    }
    EXPECT_EQ(image_of(*mp->base), 1101);
    EXPECT_EQ(mp->base->alpha, 1.0);

    mp->set(-4, 0, false);
    EXPECT_TRUE(mp->pips.empty());
    EXPECT_EQ(mp->value, 0);
    mp->set(2, -3, false);
    EXPECT_TRUE(mp->pips.empty()) << "a negative maximum counts as 0";
    for (int i = 0; i < 120; ++i) step();
    EXPECT_EQ(mp->text->digits->number, 0);

    mp->loss = 0.5;
    // The calls above left no pips, so these two are made after loss was assigned; update_loss()
    // has to reach them, including the one above the value.
    mp->set(1, 2, false);
    mp->update_loss();
    EXPECT_EQ(mp->pips[1]->alpha, 0.5);
    EXPECT_EQ(mp->text->alpha, 0.5);
}

TEST_F(hud_gauges, AFlashSwellsFourfoldWhileFadingAndGoesAfterThreeQuartersOfASecond) {
    const auto mp = make_mp_drawer(core.get(), 3, 5, true);
    // Held weakly, so that the test does not keep the flash alive and expired() tells when it has
    // gone.
    const std::weak_ptr<mp_drawer_t::flasher_t> flash = mp->mp_flash(core.get(), 142.0f, 21.0f);
    const std::weak_ptr<widget::image_box_t> box = flash.lock()->box;
    EXPECT_EQ(box.lock()->position, (D3DXVECTOR2{142.0f, 21.0f}));
    step(0.1875);  // k = sqrt(0.25) = 0.5
    // Elapsed over total is 0.1875 / 0.75 = 0.25, and the scale is 1 + 3 * k, reaching 4 at the
    // end, while alpha is 1 - k.
    EXPECT_FLOAT_EQ(box.lock()->scale.x, 2.5f);
    EXPECT_DOUBLE_EQ(box.lock()->alpha, 0.5);
    // 0.1875 + 0.5 = 0.6875 is short of 0.75, and the next 0.0625 lands on it. These steps are
    // exact in binary, so rounding does not decide the end.
    step(0.5);
    EXPECT_FALSE(flash.expired());
    step(0.0625);
    EXPECT_TRUE(flash.expired());
    EXPECT_TRUE(box.expired()) << "its picture leaves the MP gauge";
}

TEST_F(hud_gauges, TpAndFloorNumbers) {
    const auto tp = make_tp_drawer(core.get(), 120, 100, true);
    EXPECT_EQ(tp->text->digits->number, 100) << "never above the maximum";
    EXPECT_EQ(image_of(*tp->base), 1103);
    const auto below = make_tp_drawer(core.get(), -3, 100, true);
    EXPECT_EQ(below->text->digits->number, 0);
    // 0x80000000 taken as a signed 32-bit number is negative, so it ends at the lowest floor, 1,
    // just as 0 does.
    for (const auto& [given, shown] : {std::pair<uint32_t, int32_t>{0, 1}, {7, 7}, {0x80000000u, 1}}) {
        const auto floor = make_floor_drawer(core.get(), given, true);
        EXPECT_EQ(floor->text->digits->number, shown) << given;
        EXPECT_EQ(floor->base->alpha, 1.0);
    }
}

// In these tests a last argument of false to show_caption() reaches drawer 0, the narrow one, and
// true reaches drawer 1.
class captions : public hud_fixture {
protected:
    void SetUp() override { cockpit().set_up_drawers({}, 0, 0, 0, 0, 1); }
    caption_drawer_t& drawer(int i) { return *cockpit().caption_drawers[i]; }
    double opacity(int i) { return drawer(i).band_group->alpha; }
};

TEST_F(captions, EmptyTextsChangeNothingAndAFirstTextAloneFadesIn) {
    auto token = std::make_shared<int>(0);
    cockpit().show_caption(string_t(), string_t(), token, false);
    EXPECT_TRUE(drawer(0).queue.empty());
    EXPECT_EQ(drawer(0).state, caption_drawer_t::idle);

    cockpit().show_caption(string_t("Floor 2"), string_t(), token, false);
    EXPECT_EQ(drawer(0).state, caption_drawer_t::fading_in);
    ASSERT_TRUE(drawer(0).lines[0]);
    EXPECT_EQ(drawer(0).lines[0]->text.str(), "Floor 2");
    EXPECT_FALSE(drawer(0).lines[1]) << "the narrow drawer has one line";
    EXPECT_EQ(drawer(0).bands[0]->rect, (widget::rect_t{-250.0f, 0.0f, 0.0f, 37.0f}));
    EXPECT_FLOAT_EQ(drawer(0).bands[1]->length, 175.0f);
    step(0.25);
    EXPECT_DOUBLE_EQ(opacity(0), 0.5);
    step(0.25);
    EXPECT_EQ(drawer(0).state, caption_drawer_t::shown);

    // Fading out, a new request fades in again from where it stands.
    token.reset();
    step(0.1);
    EXPECT_EQ(drawer(0).state, caption_drawer_t::fading_out);
    step(0.1);
    const double at = opacity(0);
    auto again = std::make_shared<int>(1);
    cockpit().show_caption(string_t("Floor 3"), string_t(), again, false);
    EXPECT_EQ(drawer(0).state, caption_drawer_t::fading_in);
    // No step has run since the opacity was read, so a fade restarting from 0 would show here.
    EXPECT_EQ(opacity(0), at);
    again.reset();
    for (int i = 0; i < 120; ++i) step();
    EXPECT_EQ(drawer(0).state, caption_drawer_t::idle);
    EXPECT_FALSE(drawer(0).lines[0]) << "released when idle";
    EXPECT_FALSE(drawer(0).bands[0]);
}

TEST_F(captions, ACutCaptionShowsAtOnceRetiresTheNarrowOnesAndVanishesWithItsToken) {
    auto narrow = std::make_shared<int>(0);
    cockpit().show_caption(string_t("Trap!"), string_t(), narrow, false);
    auto cut = std::make_shared<int>(0);
    cockpit().show_caption(string_t("Trap!"), string_t(), cut, true);
    // The test still holds its own token, so the queued entry can only have expired through the
    // cut caption.
    EXPECT_TRUE(drawer(0).queue[0].token.expired()) << "the same plain text on drawer 0 expires";
    EXPECT_EQ(opacity(1), 1.0) << "no fade-in";
    // The second line exists here even though the second text is empty.
    ASSERT_TRUE(drawer(1).lines[1]);
    EXPECT_EQ(drawer(1).lines[1]->position, (D3DXVECTOR2{448.0f, 29.6f}));
    EXPECT_EQ(drawer(1).lines[1]->font_size, 18u);
    EXPECT_EQ(drawer(1).bands[0]->rect, (widget::rect_t{-640.0f, 0.0f, 0.0f, 37.0f}));
    step();
    EXPECT_EQ(drawer(1).state, caption_drawer_t::shown);
    cut.reset();
    step();
    EXPECT_EQ(opacity(1), 0.0) << "gone in the step its token expires";
    EXPECT_EQ(drawer(1).state, caption_drawer_t::idle);
}

TEST_F(captions, TheNewestLiveRequestShowsAndAnOlderOneComesBackWithoutFading) {
    auto older = std::make_shared<int>(0), newer = std::make_shared<int>(0);
    cockpit().show_caption(string_t("first"), string_t(), older, false);
    // Lets the first caption finish fading in, so that full opacity later proves no new fade
    // began.
    for (int i = 0; i < 40; ++i) step();
    cockpit().show_caption(string_t("second"), string_t(), newer, false);
    step();
    EXPECT_EQ(drawer(0).lines[0]->text.str(), "second");
    // The older token is still alive, so the drawer falls back to its text in the next step
    // instead of fading out.
    newer.reset();
    step();
    EXPECT_EQ(drawer(0).lines[0]->text.str(), "first");
    EXPECT_EQ(opacity(0), 1.0);
    EXPECT_EQ(drawer(0).state, caption_drawer_t::shown);
}

}  // namespace hud_gauges_test
