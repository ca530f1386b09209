/*
 * Drives play_singly and the screen's other effect callbacks and reads back what they played.
 * Records are given as text rows, a call turns one into a callback, and `run` carries it out; the
 * played effects are then read with their volume levels, while flashes are counted among the
 * core's advancers. Plays pile up in the journal, so a test that loops over cases empties it
 * first. Two tests move or erase a unit between making a callback and running it, to pin down
 * which moment decides the place.
 */
#include "battle_effects_fixture.h"

#include "interface/effects/screen_flash.h"
#include "interface/effects/singly_player.h"
#include "support/fake_core_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace singly_player_test {

using namespace dunvel;

using screen_testing::journal;

constexpr float kPi = std::numbers::pi_v<float>;

struct SinglyPlayer : screen_testing::battle_effects_fixture {
    const h_rect_t<int> origin{5, 4, 6, 5};
    const h_rect_t<int> east{8, 4, 9, 5};

    // Plays record `id` at the rectangles (unit ids 0) with the filter.
    void play(int32_t id, std::vector<h_rect_t<int>> targets, const Interface::volume_filter_t& filter = nullptr) {
        run(Interface::play_singly(impl(), id, origin, targets.size(), nullptr, 0, targets.data(), sizeof(h_rect_t<int>),
                                   filter));
    }
    static D3DXVECTOR3 centre(const h_rect_t<int>& r) { return stratum::point_to_world(h_rect_center(r)); }
    int flashes() {
        int n = 0;
        core->advancers().walk([&](advancer::node_t& node) { n += dynamic_cast<Interface::white_t*>(&node) != nullptr; });
        return n;
    }
};

TEST_F(SinglyPlayer, HeightAndSizeComeFromTheRatesBeforeTheAbsoluteValues) {
    // After id and number come the absolute height and size, then a rate for each. A rate wins
    // where it is a number and multiplies the default volume, height 7.5 and radius 2.5: row 1
    // gives 0.5 * 7.5 = 3.75 and 0.4 * 2.5 = 1, and row 4 ignores its two nines. With neither, the
    // size is 1, as in row 3.
    singlies("1 10 nan nan 0.5 0.4 0 0\n"
             "2 10 2 3 nan nan 0 0\n"
             "3 10 2 nan nan nan 0 0\n"
             "4 10 9 9 1 2 0 0\n");
    const struct {
        int32_t id;
        float height, size;
    } cases[] = {{1, 3.75f, 1.0f}, {2, 2.0f, 3.0f}, {3, 2.0f, 1.0f}, {4, 7.5f, 5.0f}};
    for (const auto& c : cases) {
        journal() = {};
        play(c.id, {east});
        ASSERT_EQ(played().size(), 1u) << c.id;
        const EffectParam& r = played()[0].record;
        EXPECT_FLOAT_EQ(r.position.x, centre(east).x) << c.id;
        EXPECT_FLOAT_EQ(r.position.y, c.height) << c.id;
        EXPECT_EQ(r.scale, D3DXVECTOR3(c.size, c.size, c.size)) << c.id;
        EXPECT_EQ(r.target, D3DXVECTOR3(0.0f, 0.0f, 0.0f)) << c.id;
        EXPECT_TRUE(played()[0].inherit_layer);
        EXPECT_EQ(played()[0].sound_level, 9000);
    }
}

TEST_F(SinglyPlayer, AroundPlacementLeansTowardTheActingUnitWithinNinetyFiveDegrees) {
    singlies("1 10 nan nan nan nan 0 0\n");
    // Without any height the place varies from play to play, so 200 plays sample the range. Each
    // adds two entries, east at even indexes and origin at odd ones.
    for (int i = 0; i < 200; ++i) play(1, {east, origin});
    ASSERT_EQ(played().size(), 400u);
    for (size_t i = 0; i < played().size(); ++i) {
        const bool same = i % 2 == 1;
        const D3DXVECTOR3 c = centre(same ? origin : east);
        const D3DXVECTOR3 p = played()[i].record.position;
        const float dx = p.x - c.x, dz = p.z - c.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.75f, 1e-4f);
        // West of an eastern target (angle 3pi/2), towards -z (pi) on its own rectangle.
        const float toward = same ? kPi : 1.5f * kPi;
        // atan2(dx, dz) measures from +z towards +x, which makes pi point to -z and 3pi/2 to -x.
        float off = std::atan2(dx, dz) - toward;
        // A place due west has atan2 at -pi/2 and so a difference of -2pi; the remainder folds
        // that to 0 before the limit is applied.
        off = std::remainder(off, 2.0f * kPi);
        EXPECT_LE(std::fabs(off), 1.6580628f + 1e-4f) << i;
        EXPECT_GE(p.y, 1.0f);
        EXPECT_LT(p.y, 6.0f);
    }
}

TEST_F(SinglyPlayer, TheFlagsPickASilentOrAHalfVolumeStart) {
    singlies("1 10 0 1 nan nan 0 3\n"
             "2 10 0 1 nan nan 0 2\n"
             "3 10 0 1 nan nan 0 0\n");
    const struct {
        int32_t id;
        int32_t low, high;
        size_t events;
    } cases[] = {{1, 0, 0, 3}, {2, 7900, 8100, 3}, {3, 9000, 9000, 2}};
    for (const auto& c : cases) {
        journal() = {};
        play(c.id, {east, origin});
        ASSERT_EQ(played().size(), 2u);
        EXPECT_GE(played()[0].sound_level, c.low) << c.id;
        EXPECT_LE(played()[0].sound_level, c.high) << c.id;
        EXPECT_EQ(played()[0].voice_level, played()[0].sound_level) << c.id;
        EXPECT_EQ(events().size(), c.events) << c.id;  // the effect step of a quiet start
    }
    // Quiet starts must not leave the shared level lowered for the sounds that follow.
    EXPECT_EQ(sound::levels().sound, 9000);
}

TEST_F(SinglyPlayer, TheReservedNumbersFlashOncePerPointOrPlayNothing) {
    singlies("1 65536 0 1 nan nan 0 0\n"
             "2 65537 0 1 nan nan 0 0\n");
    play(1, {east, origin});
    EXPECT_EQ(flashes(), 2);
    // The count stays at the two flashes of the first play, since no step has run to end them;
    // record 2 adds none.
    play(2, {east, origin});
    EXPECT_EQ(flashes(), 2);
    EXPECT_TRUE(played().empty());
}

TEST_F(SinglyPlayer, AFilterFillsTheVolumeAndANaNPartKeepsItsDefault) {
    singlies("1 10 nan nan 1 1 0 0\n");
    std::vector<gameid::UNIT_ID> asked;
    const auto filter = [&asked](Interface::rs_volume_t& volume, gameid::UNIT_ID unit) {
        asked.push_back(unit);
        // Radius 4 and no height: the radius replaces the default 2.5, the height stays at 7.5.
        // Returning false for unit 9 discards both, even the 4 already written.
        volume = {4.0f, std::numeric_limits<float>::quiet_NaN()};
        return unit != 9;
    };
    const struct {
        uint32_t unit;
        h_rect_t<int> at;
    } targets[] = {{7, east}, {9, origin}};
    // Unit and rectangle sit side by side in one array, so both pointers move on by the size of a
    // whole entry.
    run(Interface::play_singly(impl(), 1, origin, 2, &targets[0].unit, sizeof targets[0], &targets[0].at,
                               sizeof targets[0], filter));
    EXPECT_EQ(asked, (std::vector<gameid::UNIT_ID>{7, 9}));
    ASSERT_EQ(played().size(), 2u);
    EXPECT_FLOAT_EQ(played()[0].record.position.y, 7.5f);
    EXPECT_FLOAT_EQ(played()[0].record.scale.x, 4.0f);
    EXPECT_FLOAT_EQ(played()[1].record.scale.x, 2.5f);  // refused: the default volume
}

TEST_F(SinglyPlayer, NoRecordNoTargetsOrNoRectanglesGiveAnEmptyCallback) {
    singlies("1 10 0 1 nan nan 0 0\n");
    // The result is dereferenced, so it must be an object with an empty function rather than null.
    // Record 2 was not loaded.
    EXPECT_FALSE(Interface::play_singly(impl(), 2, origin, 1, nullptr, 0, &east, 16, nullptr)->function);
    EXPECT_FALSE(Interface::play_singly(impl(), 1, origin, 0, nullptr, 0, &east, 16, nullptr)->function);
    EXPECT_FALSE(Interface::play_singly(impl(), 1, origin, 1, nullptr, 0, nullptr, 16, nullptr)->function);
}

TEST_F(SinglyPlayer, TheStandardFilterMeasuresTheActorAndTheFacadePlaysOneTarget) {
    load("7 \"S\" 7 \"\" \"\" 0 0 1 0 0 0 2 1.5 0\n");
    ASSERT_NE(add(4, 7, 8, 4), nullptr);
    Interface::rs_volume_t volume;
    EXPECT_TRUE(Interface::standard_volume_filter(impl())(volume, 4));
    EXPECT_FLOAT_EQ(volume.radius, 10.0f);
    EXPECT_FLOAT_EQ(volume.height, 7.5f);
    EXPECT_FALSE(Interface::standard_volume_filter(impl())(volume, 5));

    singlies("1 10 nan nan 1 0.5 0 0\n");
    // The size shows which volume was used: the measured radius 10 gives 0.5 * 10 = 5, the default
    // one would give 1.25. The height is 7.5 either way.
    run(ui->singly(1, origin, 4, east));
    ASSERT_EQ(played().size(), 1u);
    EXPECT_FLOAT_EQ(played()[0].record.position.y, 7.5f);
    EXPECT_FLOAT_EQ(played()[0].record.scale.x, 5.0f);
}

TEST_F(SinglyPlayer, TheUnitFlashPlaysWhereTheUnitIsWhenItRuns) {
    load("7 \"S\" 7 \"\" \"\" 0 0 1 0 0 0 nan nan 0\n");
    singlies("1 10 2 3 0.5 0.5 0 0\n"
             "2 65536 0 1 nan nan 0 0\n");
    const auto actor = add(4, 7, 2, 3);
    ASSERT_NE(actor, nullptr);
    // Made before the unit moves, so a place taken now would be the old one.
    const auto made = Interface::make_flash_callback(impl(), 1, *ui, 4);
    actor->set_position(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    const D3DXVECTOR3 there = actor->display;
    run(made);
    // Unit 5 was not added: the effect is still played, but its position is NaN.
    run(Interface::make_flash_callback(impl(), 1, *ui, 5));
    run(Interface::make_flash_callback(impl(), 2, *ui, 4));
    ASSERT_EQ(played().size(), 2u);
    // Here the absolute height 2 and size 3 apply although the row also has rates, the reverse of
    // play_singly.
    EXPECT_EQ(played()[0].record.position, there + D3DXVECTOR3(0.0f, 2.0f, 0.0f));
    EXPECT_NE(there, stratum::int_point_to_world({2, 3}));
    EXPECT_EQ(played()[0].record.scale.x, 3.0f);
    EXPECT_TRUE(std::isnan(played()[1].record.position.x));
    EXPECT_EQ(flashes(), 1);
}

struct EffectCallbacks : screen_testing::battle_effects_fixture {
    dunvel::testing::fake_sound sound;
    const h_rect_t<int> at{2, 3, 3, 4};
};

TEST_F(EffectCallbacks, APopupShowsTheTruncatedSizeOfTheAmountAsALossOrAGain) {
    // The sign picks number 701 for a loss or 700 for a gain; for zero the flag decides, and NaN
    // counts as zero. The value is the size without its fraction, 12 for -12.7, and is capped at
    // the largest int32.
    const struct {
        double amount;
        bool zero_flag;
        int32_t number, value;
    } cases[] = {{-12.7, false, 701, 12},
                 {30.0, false, 700, 30},
                 {0.0, false, 700, 0},
                 {0.0, true, 701, 0},
                 {std::numeric_limits<double>::quiet_NaN(), true, 701, 0},
                 {-1e12, false, 701, std::numeric_limits<int32_t>::max()}};
    for (const auto& c : cases) {
        journal() = {};
        run(ui->hp_popup(at, 0, c.amount, c.zero_flag));
        ASSERT_EQ(played().size(), 1u) << c.amount;
        EXPECT_EQ(played()[0].record.number, c.number) << c.amount;
        EXPECT_EQ(played()[0].record.value.AsInt(), c.value) << c.amount;
        EXPECT_EQ(played()[0].record.scale.x, 1.0f);
        EXPECT_TRUE(played()[0].inherit_layer);
    }
    EXPECT_FALSE(InheritLayerFlag());
}

TEST_F(EffectCallbacks, ThePlaceIsFixedWhenTheRequestIsMade) {
    load("7 \"S\" 7 \"\" \"\" 0 0 1 0 0 0 nan 2 0\n");
    ASSERT_NE(add(4, 7, 2, 3), nullptr);
    const auto popup = ui->hp_popup(at, 4, 5.0, false);
    const auto pair = ui->pair_popup(at, at, 4, 5.0, false);
    const auto subject = ui->subject_effect_place(at, 4, 3.0f);
    const auto sign = ui->levelup_effect(at, 4, false);
    // The callbacks must already hold their places, as the actor is gone when they run.
    impl()->erase_actor(4);
    for (const auto& c : {popup, pair, subject, sign}) run(c);
    const D3DXVECTOR3 ground = stratum::point_to_world({2.0f, 3.0f});
    // The heights start from the 2 in the unit's row; the subject effect adds the 3 passed to it
    // and reaches 5.
    const struct {
        int32_t number;
        float height;
    } want[] = {{700, 2.0f}, {700, 2.0f}, {696, 5.0f}, {697, 2.0f}};
    ASSERT_EQ(played().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(played()[i].record.number, want[i].number);
        EXPECT_EQ(played()[i].record.position, D3DXVECTOR3(ground.x, want[i].height, ground.z)) << i;
    }
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(EffectCallbacks, TheLevelUpSignSoundsOnlyWithItsFlagAndThePairPopupSitsBetweenThePlaces) {
    run(ui->levelup_effect(at, 0, true));
    EXPECT_EQ(sound.played, std::vector<std::string>{"se076"});
    // Columns 2 and 4 give 3 as the middle. No actor was added for unit 0, so no height is added
    // either.
    run(ui->pair_popup(at, {4, 3, 5, 4}, 0, -3.0, false));
    ASSERT_EQ(played().size(), 2u);
    EXPECT_EQ(played()[1].record.position, stratum::point_to_world({3.0f, 3.0f}));
}

}  // namespace singly_player_test
