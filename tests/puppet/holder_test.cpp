/*
 * Checks the motion and direction code shared by animated bodies, using a body whose motions are
 * only names with lengths. A start looks up which numbered variants exist, derives a direction
 * mode from them and starts one variant; later placements turn the facing into a variant and a
 * mirroring, and switch without starting again. `advance` runs a pretend clock and reports the end
 * of a motion, upon which the shared code may start the next repeat. The tests read the notes that
 * `counting_body` takes of these calls. The last test asks the factory for bodies that have
 * nothing loaded.
 */
#include "puppet/holder.h"

#include "engine/xorshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace dunvel;
using namespace dunvel::puppet;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// An animated body over a pretend animation: named motions with lengths, a
// clock that ends non-looping motions, and counters of what the shared code
// asked of it.
class counting_body final : public animated_holder_t {
public:
    explicit counting_body(std::map<std::string, double> motions, int style = 0)
        : animated_holder_t(style), motions(std::move(motions)) {}

    void collect_drawables(std::vector<std::shared_ptr<const void>>&) override {}
    // Moves the pretend clock. A looping motion wraps and carries the rest over: with length 1.0,
    // a time of 1.25 becomes 0.25. Other motions end, and what ran past the end is lost.
    void advance(double dt) override {
        if (!running) return;
        time += dt;
        shown += dt;
        const double length = motions[current];
        if (time < length) return;
        if (loop) {
            time = std::fmod(time, length);
            return;
        }
        shown -= time - length;  // nothing past the end is shown
        // Cleared before `motion_ended`, because that call may start the next repeat and set
        // `running` again. The other way round, the new play would be stopped at once.
        running = false;
        motion_ended();
    }
    void update(const render::prepare_info_t*, const float*, const float*, uint32_t, uint32_t, float,
                D3DCOLOR) override {
        place_direction();
    }
    void draw(const render::pass_info_t&, int, const render_param_t&) override {}

    std::map<std::string, double> motions;
    // Counts failed lookups too, so an unchanged number proves that nothing was searched for.
    int lookups = 0;
    // Starts are not counted here, only changes of variant while a motion goes on.
    int switches = 0;
    std::vector<std::pair<std::string, double>> starts;
    std::string current;
    double time = 0.0;
    double shown = 0.0;  // motion time shown since the test last cleared it
    bool loop = false;
    bool running = false;

protected:
    bool loaded() const override { return true; }
    // On a miss `length` stays unwritten, so the caller may use it only after a true answer.
    bool find_motion(const std::string& name, double* length) override {
        ++lookups;
        const auto it = motions.find(name);
        if (it == motions.end()) return false;
        *length = it->second;
        return true;
    }
    // `at` is taken as given, even past the end of the motion; the next `advance` then ends it if
    // it does not loop.
    bool start_motion(const std::string& name, double at, bool looping) override {
        starts.emplace_back(name, at);
        current = name;
        time = at;
        loop = looping;
        running = true;
        return true;
    }
    // Leaves `time` and `loop` alone, so a figure that turns goes on at the same point of its
    // motion.
    void switch_motion(const std::string& name) override {
        ++switches;
        current = name;
    }
    // Does not report an end, so stopping cannot set off another repeat.
    void stop_motion() override { running = false; }
};

// Names and lengths for the given digits: "run" with {1, 3} gives run_1 and run_3, each 1.0 long.
std::map<std::string, double> variants(const std::string& name, const std::vector<int>& digits, double length = 1.0) {
    std::map<std::string, double> m;
    for (int d : digits) m[name + "_" + std::to_string(d)] = length;
    return m;
}

// The facing is stored first, since `update` works out the direction from it.
void place(counting_body& body, float facing) {
    body.facing = facing;
    const float at[3] = {0, 0, 0}, scale[2] = {1, 1};
    body.update(nullptr, at, scale, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFF);
}

TEST(Directions, AllFiveVariantsGiveEightDirections) {
    counting_body body(variants("run", {0, 1, 2, 3, 4}));
    // The default offset is one degree. Tests that give exact facings set it to 0 first.
    EXPECT_FLOAT_EQ(body.facing_offset, pi / 180.0f);
    ASSERT_TRUE(body.play("run", false));
    EXPECT_EQ(body.direction.mode, 4);
    EXPECT_EQ(body.direction.index, 4);
    EXPECT_FALSE(body.direction_mirror);
    EXPECT_EQ(body.current, "run_4");
    // The plain name is remembered while the body runs the one with the suffix; a turn needs the
    // plain name to find another variant.
    EXPECT_EQ(body.motion_name.view(), "run");

    // A quarter turn uses variant 2 mirrored, so five variants are enough for eight directions.
    place(body, pi / 2);
    EXPECT_EQ(body.direction.index, 2);
    EXPECT_TRUE(body.direction_mirror);
    EXPECT_TRUE(body.effective_flip);
    EXPECT_EQ(body.current, "run_2");

    // The flip request inverts the mirroring the facing chose.
    body.flip_request = true;
    body.facing_offset = 0.0f;
    place(body, pi / 2);
    // The facing has not changed, so the mirroring stays true; with the flip request also true,
    // the two cancel out in `effective_flip`.
    EXPECT_TRUE(body.direction_mirror);
    EXPECT_FALSE(body.effective_flip);
}

TEST(Directions, EveryModeFromTheVariantsThatExist) {
    // The fullest usable set decides. {0, 1, 3} gives mode 2, since the pair 1 and 3 goes before a
    // single 0; {0, 2} lacks 4 and falls back to mode 1; {2, 4} lacks 0 and falls back to mode 0,
    // the plain name.
    const struct {
        std::vector<int> digits;
        int mode;
    } cases[] = {
        {{0, 1, 2, 3, 4}, 4}, {{1, 3}, 2}, {{0, 1, 3}, 2}, {{0, 2, 4}, 3}, {{0, 2}, 1}, {{0}, 1}, {{2, 4}, 0}, {{}, 0},
    };
    for (const auto& c : cases) {
        std::array<bool, 5> exists{};
        for (int d : c.digits) exists[static_cast<size_t>(d)] = true;
        EXPECT_EQ(direction_t::choose_mode(exists), c.mode) << c.digits.size();
    }
    // Three variants: four directions, the left ones mirrored.
    counting_body body(variants("run", {0, 2, 4}));
    body.facing_offset = 0.0f;
    const struct {
        float facing;
        int index;
        bool mirror;
    } three[] = {{0.0f, 4, false}, {pi / 2, 2, true}, {pi, 0, false}, {1.5f * pi, 2, false}};
    // Variants are looked up when a motion starts, so it has to play before the placements can
    // turn it.
    ASSERT_TRUE(body.play("run", false));
    for (const auto& t : three) {
        place(body, t.facing);
        EXPECT_EQ(body.direction.index, t.index) << t.facing;
        EXPECT_EQ(body.direction_mirror, t.mirror) << t.facing;
    }
}

// The sectors named below follow from (facing + pi) / (pi / 4), modulo 8. A facing of pi / 2 gives
// 1.5 pi / (pi / 4) = 6, and pi gives 8, which wraps to 0.
TEST(Directions, TwoDiagonalsKeepTheSideStraightAheadAndBehind) {
    counting_body body(variants("run", {1, 3}));
    body.facing_offset = 0.0f;
    // Set before `play`, because starting a motion already chooses a direction from the facing.
    body.facing = 1.5f * pi;  // sector 2
    ASSERT_TRUE(body.play("run", false));
    EXPECT_EQ(body.direction.mode, 2);
    EXPECT_EQ(body.current, "run_1");
    EXPECT_FALSE(body.direction_mirror);

    // Sector 0 lies between the two sides and does not decide the mirroring itself, so the side of
    // the placement before it counts.
    place(body, pi);  // sector 0 keeps the unmirrored side
    EXPECT_EQ(body.direction.index, 1);
    EXPECT_FALSE(body.direction_mirror);

    place(body, pi / 2);  // sector 6
    EXPECT_EQ(body.direction.index, 1);
    EXPECT_TRUE(body.direction_mirror);

    // The mirroring carries over from sector 6 while the variant changes from 1 to 3: side and
    // variant are chosen separately.
    place(body, 0.0f);  // sector 4 keeps the mirrored side
    EXPECT_EQ(body.direction.index, 3);
    EXPECT_TRUE(body.direction_mirror);
    EXPECT_EQ(body.current, "run_3");

    place(body, 1.5f * pi);  // sector 2 again: fixed, whatever came before
    EXPECT_EQ(body.direction.index, 1);
    EXPECT_FALSE(body.direction_mirror);
}

TEST(Directions, OneVariantMirrorsWithHysteresis) {
    counting_body body(variants("run", {0}));
    body.facing_offset = 0.0f;
    ASSERT_TRUE(body.play("run", false));
    EXPECT_EQ(body.direction.mode, 1);
    EXPECT_EQ(body.current, "run_0");
    std::vector<std::pair<double, bool>> changes;
    bool mirrored = body.direction_mirror;
    // Sweeps one full turn in quarter degrees, in rising order. The order matters, because the
    // mirroring depends on the placement before.
    for (int quarter = 0; quarter <= 4 * 360; ++quarter) {
        const double degrees = quarter / 4.0;
        place(body, static_cast<float>(degrees * std::numbers::pi / 180.0));
        if (body.direction_mirror != mirrored) {
            mirrored = body.direction_mirror;
            changes.emplace_back(degrees, mirrored);
        }
        // Quarter degrees are exact in a double, so comparing with == is reliable here.
        if (degrees == 180.0) {
            EXPECT_TRUE(body.direction_mirror);  // past 165 it stays
        }
    }
    // One full turn may change the side just twice, on near 15 degrees and off near 195. A single
    // fixed border could flicker for a figure that faces along it.
    ASSERT_EQ(changes.size(), 2u);
    // The tolerance is one step of the sweep, as a change is seen at the first step past the
    // border.
    EXPECT_NEAR(changes[0].first, 15.0, 0.25);
    EXPECT_TRUE(changes[0].second);
    EXPECT_NEAR(changes[1].first, 195.0, 0.25);
    EXPECT_FALSE(changes[1].second);
    EXPECT_EQ(body.switches, 0);  // one variant: nothing to switch to
}

TEST(Directions, NoVariantsPlayThePlainName) {
    counting_body body({{"idle", 2.0}});
    ASSERT_TRUE(body.play("idle", false));
    EXPECT_EQ(body.direction.mode, 0);
    EXPECT_EQ(body.current, "idle");
    // Neither a variant nor the plain name exists, so the start is refused.
    EXPECT_FALSE(body.play("missing", false));
}

TEST(Directions, UnchangedFacingLooksUpNothingAndSwitchesNothing) {
    counting_body body(variants("run", {0, 1, 2, 3, 4}));
    ASSERT_TRUE(body.play("run", false));
    // Taken after `play`, which does the searching; placements must add nothing to it.
    const int lookups = body.lookups;
    for (int i = 0; i < 10; ++i) place(body, 0.0f);
    EXPECT_EQ(body.lookups, lookups);
    EXPECT_EQ(body.switches, 0);
    // A turn inside the same sector computes but keeps the animation.
    place(body, 0.1f);
    // 0.1 rad is about 5.7 degrees, far less than the 45 degrees that one of eight sectors spans.
    EXPECT_EQ(body.switches, 0);
    place(body, pi / 2);
    place(body, pi / 2);
    // The first placement at pi / 2 switches; the second finds the facing unchanged.
    EXPECT_EQ(body.switches, 1);
    EXPECT_EQ(body.lookups, lookups);
}

TEST(Directions, SuffixStyleOneNamesTwoDigits) {
    EXPECT_EQ(build_directional_name("run", 0, 3), "run_3");
    EXPECT_EQ(build_directional_name("run", 1, 3), "run_03");
    // Variants 0, 2 and 4 give mode 3, and facing 0 then picks index 4, written here with two
    // digits.
    counting_body body({{"run_00", 1.0}, {"run_04", 1.0}, {"run_02", 1.0}}, 1);
    ASSERT_TRUE(body.play("run", false));
    EXPECT_EQ(body.current, "run_04");
}

TEST(MotionNames, NamesThatCannotTakeTheirSuffixAreRefused) {
    // The limit applies to the plain name, whatever the style. 252 characters plus "_04" make 255
    // and are accepted; 253 plus "_4" also make 255 and are refused.
    const std::string longest(252, 'a'), too_long(253, 'a');
    EXPECT_TRUE(build_directional_name(longest, 1, 4));
    EXPECT_FALSE(build_directional_name(too_long, 0, 4));
    // The long name exists as a motion, so the refusals below come from its length and not from a
    // failed lookup.
    counting_body body({{too_long, 1.0}}, 1);
    for (int d = 0; d < 5; ++d) body.motions[longest + "_0" + std::to_string(d)] = 1.0;
    EXPECT_FALSE(body.play(string_t(too_long), false));
    EXPECT_FALSE(body.play_at(string_t(too_long), 0.0));
    EXPECT_FALSE(body.play_repeat(string_t(too_long), 0.0, 1));
    // A refused name leaves nothing behind: no remembered motion and no start.
    EXPECT_TRUE(body.motion_name.empty());
    EXPECT_TRUE(body.starts.empty());
    EXPECT_EQ(body.directional_length(string_t(too_long)), 0.0);
    EXPECT_TRUE(body.play(string_t(longest), false));
    EXPECT_EQ(body.current, longest + "_04");
}

TEST(MotionTimes, DirectionalLengthPrefersVariantOne) {
    counting_body body({{"run_0", 2.0}, {"run_1", 3.0}, {"walk_0", 4.0}, {"walk", 5.0}});
    // Variant 1 is asked before variant 0, so the answer is 3.0 and not 2.0. For "walk" variant 0
    // goes before the plain name, so it is 4.0 and not 5.0.
    EXPECT_EQ(body.directional_length("run"), 3.0);
    EXPECT_EQ(body.directional_length("walk"), 4.0);
    EXPECT_EQ(body.directional_length("idle"), 0.0);
    EXPECT_EQ(body.motion_length("walk"), 5.0);
    // `motion_length` takes the name exactly as given, so "run" is unknown although its variants
    // exist.
    EXPECT_EQ(body.motion_length("run"), 0.0);
}

// Whole plays are taken off the time and off the count. 2.5 with 3 plays of 1.0 leaves 0.5 and 1
// play, the current one included; 5.0 with 2 plays leaves 3.0 and none. A length that is zero,
// negative, infinite or NaN resets the time to 0 and keeps the count, except that a count below 0
// becomes 0.
TEST(MotionTimes, RepeatFolding) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double time;
        int count;
        double length;
        double want_time;
        int want_count;
    } cases[] = {
        {2.5, 3, 1.0, 0.5, 1},  {0.0, 2, 1.0, 0.0, 2},  {5.0, 2, 1.0, 3.0, 0},   {inf, 3, 1.0, 1.0, 0},
        {0.5, -1, 1.0, 0.5, 0}, {3.0, 2, 0.0, 0.0, 2},  {3.0, 2, inf, 0.0, 2},   {3.0, 2, nan, 0.0, 2},
        {3.0, -4, -1.0, 0.0, 0}, {1.0, 1, 1.0, 0.0, 0},
    };
    for (const auto& c : cases) {
        // Copies, because `normalize_repeat` changes both of its arguments in place.
        double t = c.time;
        int n = c.count;
        normalize_repeat(t, n, c.length);
        EXPECT_EQ(t, c.want_time) << c.time << " " << c.count << " " << c.length;
        EXPECT_EQ(n, c.want_count) << c.time << " " << c.count << " " << c.length;
    }
    EXPECT_EQ(fold_play_time(2.25, 1.0), 0.25);
    // An infinite time means the end of the motion, so the length itself comes back instead of a
    // remainder.
    EXPECT_EQ(fold_play_time(inf, 2.0), 2.0);
    EXPECT_EQ(fold_play_time(3.0, 0.0), 0.0);
    EXPECT_EQ(fold_play_time(3.0, inf), 0.0);
}

TEST(MotionTimes, RepeatPlaysThenStops) {
    {  // count 3 at 2.5 lengths: the last half of the third play
        counting_body body({{"hit", 1.0}});
        ASSERT_TRUE(body.play_repeat("hit", 2.5, 3));
        EXPECT_TRUE(body.playing);
        for (int i = 0; i < 20; ++i) body.advance(0.1);
        EXPECT_FALSE(body.playing);
        ASSERT_EQ(body.starts.size(), 1u);
        EXPECT_EQ(body.starts[0].second, 0.5);
        // 2.0 of time has passed, but only the half from 0.5 to 1.0 was left to show.
        EXPECT_NEAR(body.shown, 0.5, 1e-9);
    }
    {  // count 2 at 0: two whole plays
        counting_body body({{"hit", 1.0}});
        ASSERT_TRUE(body.play_repeat("hit", 0.0, 2));
        for (int i = 0; i < 40; ++i) body.advance(0.1);
        EXPECT_FALSE(body.playing);
        // The end of the first play starts the second. The 4.0 of time given is twice what both
        // need, so a third start would show up here.
        EXPECT_EQ(body.starts.size(), 2u);
        EXPECT_NEAR(body.shown, 2.0, 1e-9);
    }
    {  // an infinite time: the end at once
        counting_body body({{"hit", 1.0}});
        ASSERT_TRUE(body.play_repeat("hit", std::numeric_limits<double>::infinity(), 3));
        ASSERT_EQ(body.starts.size(), 1u);
        // The start lies beyond the length and does not loop, so even a step of 0.0 reaches the
        // end.
        EXPECT_GT(body.starts[0].second, 1.0);
        EXPECT_FALSE(body.loop);
        body.advance(0.0);
        EXPECT_FALSE(body.playing);
    }
    {  // stop ends a repeat
        counting_body body({{"hit", 1.0}});
        ASSERT_TRUE(body.play_repeat("hit", 0.0, 5));
        body.stop();
        EXPECT_FALSE(body.playing);
        // With nothing left to repeat, an end reported later could not start the motion again.
        EXPECT_EQ(body.repeat_left, 0);
    }
}

TEST(MotionTimes, PlayAtFoldsAndRandomStartsInTheFirstThreeQuarters) {
    counting_body body({{"idle", 2.0}});
    ASSERT_TRUE(body.play_at("idle", 5.0));
    // 5.0 in a motion of 2.0 is two whole rounds and 1.0 of the third.
    EXPECT_EQ(body.starts.back().second, 1.0);
    EXPECT_TRUE(body.loop);

    // Seeds the shared engine and a copy alike, so the copy foretells the next number that `play`
    // draws.
    random_start_engine().set_state(1);
    Xorshift::xorshift_t<64> copy(1);
    // Has to keep the same float cast and division as the tested code, because the result is
    // compared exactly.
    const double want = static_cast<double>(static_cast<float>(copy.next()) / 4294967296.0f) * 0.75 * 2.0;
    ASSERT_TRUE(body.play("idle", true));
    EXPECT_EQ(body.starts.back().second, want);
    for (int i = 0; i < 200; ++i) {
        const double start = random_start_offset(true, 2.0);
        EXPECT_GE(start, 0.0);
        // The upper bound is included: a number just below 4294967296 rounds up to it as a float,
        // which gives the full 0.75 * 2.0.
        EXPECT_LE(start, 1.5);
    }
    EXPECT_EQ(random_start_offset(false, 2.0), 0.0);
    // A length without a usable range, infinite or negative, starts at 0 instead of at a random
    // point.
    EXPECT_EQ(random_start_offset(true, std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(random_start_offset(true, -1.0), 0.0);
}

TEST(Factory, EveryKindLetterGivesABodyThatAnswersLikeAFailedLoad) {
    // The last two are no known kinds and still have to give a body, so callers need no null
    // check.
    for (char kind : {'A', 'M', 'S', 'x', '\0'}) {
        std::unique_ptr<holder_t> body = create_holder(kind, "hina", false, 0, 0, nullptr);
        ASSERT_TRUE(body) << kind;
        EXPECT_FALSE(body->play("idle", false));
        EXPECT_FALSE(body->play_at("idle", 0.0));
        EXPECT_FALSE(body->play_repeat("idle", 0.0, 2));
        EXPECT_EQ(body->motion_length("idle"), 0.0);
        EXPECT_EQ(body->directional_length("idle"), 0.0);
        EXPECT_EQ(body->is_3d(), kind == 'M') << kind;  // a mesh body stays 3D without its mesh
        EXPECT_FALSE(body->playing);
        EXPECT_EQ(body->locater(nullptr, "head"), nullptr);
        // Nothing is compared after this step; it only has to return on a body with nothing
        // loaded.
        body->advance(0.1);
    }
}

}  // namespace
