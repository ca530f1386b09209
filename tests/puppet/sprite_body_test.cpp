/*
 * Drives a sprite-backed body through the general holder interface and checks the sprite beneath
 * it. The fixture parses the text above into sprite data called "walker", which the factory then
 * finds by name. A play call picks the animation variant for the current facing, advance moves its
 * time and counts finished repeats, and update applies placement and any change of facing. The
 * draw tests add a camera and a recording backend, then compare the state of each logged draw with
 * the state left on the device. A last test plays the sprites of the demo archive.
 */
#include "puppet/sprite_body.h"

#include "../../tools/sprite_text.h"
#include "device/sprite.h"
#include "device/sprite_data.h"
#include "engine/graphic.h"
#include "platform/d3d9/d3d9_backend.h"
#include "puppet/implement.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::puppet;

// WALK in five variants (0.8 s each but variant 3, 0.5 s), RUN in the
// two-digit style, IDLE with variant 0 only, DEAD plain. Frame 1 has one
// cell in each draw layer 0 to 4.
constexpr char kWalker[] = R"(magic SPA4
texture l0.png 0
texture l1.png 1
texture l2.png 2
texture l3.png 3
texture l4.png 4
cell 0 1 0 0 32 32 -16 -32
cell 1 1 0 0 32 32 -16 -32
cell 2 1 0 0 32 32 -16 -32
cell 3 1 0 0 32 32 -16 -32
cell 4 1 0 0 32 32 -16 -32
animation WALK_0 s100p1-8
animation WALK_1 s100p1-8
animation WALK_2 s100p11-18
animation WALK_3 s100p21-25
animation WALK_4 s100p31-38
animation RUN_00 s50p1-4
animation RUN_01 s50p1-4
animation RUN_02 s50p1-4
animation RUN_03 s50p1-4
animation RUN_04 s50p1-4
animation IDLE_0 s200p1-3
animation DEAD s100p1
)";

// Facings (before the offset of 1 degree) that pick the eight-sector
// variants 1, 2 and 3 unmirrored.
constexpr float kFacing1 = 3.9269908f - 0.017453292f;
// 4.712389 is 270 degrees; with the neighbours at 225 and 315 the three facings lie 45 degrees
// apart, one sector each. The degree taken off here cancels the offset.
constexpr float kFacing2 = 4.712389f - 0.017453292f;
constexpr float kFacing3 = 5.497787f - 0.017453292f;

// The parameter handed to draw. Both switches start off, so a plain pass sees neither a second
// placement nor inversion; tests flip them between passes.
class placement_t final : public render_param_t, public virtual check_invert_t {
public:
    bool has_second() const override { return second_; }
    // Position and scale differ from those place() sets, so a sprite left at the second placement
    // would be noticed.
    void second(D3DXVECTOR3* position, float* sx, float* sy) const override {
        *position = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        *sx = 2.0f;
        *sy = 2.0f;
    }
    bool is_inverted() override { return inverted_; }
    bool second_ = false;
    bool inverted_ = false;
};

// Owns the body and one reference to the sprite data. sprite_ is only a borrowed view of body_ and
// is dead once body_ is reset.
class SpriteBody : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // Must come before create_holder, which looks the sprite up by this name; an unknown name
        // yields a body without a sprite.
        data_ = SpriteData::Create("walker");
        device::sprite_loader_t loader;
        // Reports each texture as loaded, so the test needs no image files.
        loader.texture = [](const std::string&, int) { return true; };
        ASSERT_TRUE(device::parse_sprite_file(sprite_text::build(kWalker), "walker.spr", *data_, loader));
        body_ = create_holder('S', string_t("walker"), false, 0, 0, nullptr);
        sprite_ = dynamic_cast<sprite_t*>(body_.get());
        ASSERT_NE(sprite_, nullptr);
        ASSERT_NE(sprite_->sprite(), nullptr);
    }
    void TearDown() override {
        // The body goes first because its sprite points at the data released next. The null check
        // covers a SetUp that stopped early, since TearDown still runs then.
        body_.reset();
        if (data_) data_->Release();
        d3d_app_test::TearDown();
    }
    ISprite& s() const { return *sprite_->sprite(); }
    // Updates at the origin with unit scale. A NaN ground stands for no ground height, which
    // leaves the plane flag clear. Tests also call this after changing the facing, because a new
    // facing reaches the sprite only on an update.
    void place(D3DCOLOR colour = 0xFFFFFFFFu, float ground = std::numeric_limits<float>::quiet_NaN()) {
        const float position[3] = {0.0f, 0.0f, 0.0f};
        const float scale[2] = {1.0f, 1.0f};
        body_->update(nullptr, position, scale, 0, 0, ground, colour);
    }

    SpriteData* data_ = nullptr;
    std::unique_ptr<holder_t> body_;
    sprite_t* sprite_ = nullptr;
};

TEST_F(SpriteBody, FactoryLoadsWithFlagOneClearedAndOtherKindsAreInert) {
    EXPECT_FALSE(s().play_flags & sprite_t::flag_drawing);
    EXPECT_FALSE(body_->is_3d());
    for (char kind : {'A', 'X'}) {
        // Neither kind has a sprite to play here, yet both return a usable holder whose calls
        // answer false or zero.
        auto inert = create_holder(kind, string_t("walker"), false, 0, 0, nullptr);
        EXPECT_FALSE(inert->play(string_t("WALK"), false));
        EXPECT_EQ(inert->directional_length(string_t("WALK")), 0.0);
        if (kind == 'A') {
            EXPECT_EQ(inert->clone(), nullptr);  // a jointed body is never copied
        } else {
            EXPECT_EQ(inert->clone()->motion_length(string_t("DEAD")), 0.0);
        }
    }
    auto missing = create_holder('S', string_t("nobody"), false, 0, 0, nullptr);
    // A failed load still gives a sprite_t, only with a null sprite, so the play calls have to
    // cope with that.
    EXPECT_EQ(dynamic_cast<sprite_t&>(*missing).sprite(), nullptr);
    EXPECT_FALSE(missing->play_repeat(string_t("WALK"), 0.0, 1));
}

// A length is frames times frame time: WALK_1 has 8 frames of 100 ms, so 0.8 s, and IDLE_0 has 3
// of 200 ms, so 0.6 s. directional_length takes the base name and adds the suffix, so DEAD, which
// has no numbered entry, gives 0. motion_length takes the full entry name.
TEST_F(SpriteBody, LengthsComeFromTheAnimationTable) {
    EXPECT_DOUBLE_EQ(body_->directional_length(string_t("WALK")), 0.8);  // digit 1 before 0
    EXPECT_DOUBLE_EQ(body_->directional_length(string_t("IDLE")), 0.6);  // only digit 0
    EXPECT_DOUBLE_EQ(body_->directional_length(string_t("DEAD")), 0.0);
    EXPECT_DOUBLE_EQ(body_->motion_length(string_t("WALK_3")), 0.5);
    EXPECT_DOUBLE_EQ(body_->motion_length(string_t("walk")), 0.0);
    // Switches the lookup to two-digit suffixes, which finds RUN_01 and its like: 4 frames of 50
    // ms make 0.2 s.
    sprite_->suffix_style = 1;
    EXPECT_DOUBLE_EQ(body_->directional_length(string_t("RUN")), 0.2);
}

TEST_F(SpriteBody, TurningSwitchesVariantAtTheSamePhaseKeepingFlagsAndCallback) {
    struct case_t {
        float to;
        const char* variant;
        double start;
    };
    // Time carries over in seconds, not as a share of the length. At 0.4 s WALK_1 is half done;
    // WALK_3 lasts 0.5 s and also starts at 0.4, where an equal share would give 0.25. The
    // remainder only matters when the old time exceeds the new length.
    for (const case_t c : {case_t{kFacing2, "WALK_2", 0.4}, case_t{kFacing3, "WALK_3", std::fmod(0.4, 0.5)}}) {
        body_->facing = kFacing1;
        ASSERT_TRUE(body_->play_repeat(string_t("WALK"), 0.0, 5));
        place();
        EXPECT_EQ(s().animation_name, "WALK_1");
        body_->advance(0.4);
        // Storing the facing does nothing yet; the update in the next line compares it and
        // switches.
        body_->facing = c.to;
        place();
        EXPECT_EQ(s().animation_name, c.variant);
        EXPECT_NEAR(s().total_time, c.start, 1e-9);
        // The mask looks at three bits: two must be set and 0x8 must be clear after the switch.
        EXPECT_EQ(s().play_flags & 0x418u, 0x410u);  // looping, not left advancing
        // The callback has to survive the switch, or the remaining repeats would never be counted
        // down.
        EXPECT_EQ(s().end_callback, &sprite_t::on_repeat_end);
        EXPECT_EQ(s().end_user, sprite_);
        EXPECT_TRUE(body_->playing);
    }
    // Mirrored: a facing in the other half draws variant 2 flipped.
    body_->facing = 1.5707964f;
    // The facing is now 90 degrees, straight across from the 270 of variant 2, so the same frames
    // serve for it when mirrored.
    place();
    EXPECT_EQ(s().animation_name, "WALK_2");
    EXPECT_TRUE(s().play_flags & sprite_t::flag_mirror);
    // The request toggles the mirroring rather than setting it, so an already mirrored variant
    // comes out unmirrored.
    body_->flip_request = true;
    place();
    EXPECT_FALSE(s().play_flags & sprite_t::flag_mirror);
}

TEST_F(SpriteBody, SwitchToAVariantOfLengthZeroStartsAtZero) {
    // Changes the table entry itself, so the switch below meets a zero length. Folding 0.3 by zero
    // would give NaN, hence the separate rule that such a variant starts at 0.
    data_->animations[static_cast<size_t>(s().FindAnimation("WALK_2", -1))].duration = 0;
    body_->facing = kFacing1;
    ASSERT_TRUE(body_->play(string_t("WALK"), false));
    body_->advance(0.3);
    body_->facing = kFacing2;
    place();
    EXPECT_EQ(s().animation_name, "WALK_2");
    EXPECT_EQ(s().total_time, 0.0);
}

TEST_F(SpriteBody, RepeatPlaysFoldIntoTheLastPlayAndStop) {
    body_->facing = kFacing1;
    // Count 0: the last frame at once, not playing.
    ASSERT_TRUE(body_->play_repeat(string_t("WALK"), 0.0, 0));
    // WALK_1 covers frames 1 to 8, so 8 is its last.
    EXPECT_EQ(s().current_frame, 8);
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(s().end_callback, nullptr);
    EXPECT_FALSE(s().play_flags & (sprite_t::flag_advancing | sprite_t::flag_loop));

    // Count 3 from 2.5 lengths: the last half of the third play.
    ASSERT_TRUE(body_->play_repeat(string_t("WALK"), 2.0, 3));
    // 2.0 s over 0.8 s is 2.5 plays: two are used up, one is left, and the time within it is 0.4.
    EXPECT_NEAR(s().total_time, 0.4, 1e-9);
    EXPECT_EQ(sprite_->repeats_left, 1);
    // Reaches 0.7 s, still short of 0.8; the next step of 0.2 crosses the end, and with no repeat
    // left the body stops on the last frame.
    body_->advance(0.3);
    EXPECT_TRUE(body_->playing);
    body_->advance(0.2);
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(s().current_frame, 8);
    // Further time must not move a stopped body off its last frame.
    body_->advance(0.5);
    EXPECT_EQ(s().current_frame, 8);

    // Count 2 from 0: twice through, then stopped.
    ASSERT_TRUE(body_->play_repeat(string_t("WALK"), 0.0, 2));
    // Crosses the end once, at 0.8, which leaves one repeat and about 0.05 s into it; the
    // following 0.8 crosses it again and stops.
    body_->advance(0.85);
    EXPECT_TRUE(body_->playing);
    EXPECT_EQ(sprite_->repeats_left, 1);
    body_->advance(0.8);
    EXPECT_FALSE(body_->playing);

    // An infinite time shows the end at once.
    ASSERT_TRUE(body_->play_repeat(string_t("WALK"), std::numeric_limits<double>::infinity(), 4));
    // Infinity has no remainder to fold, so it counts as past all four plays.
    EXPECT_FALSE(body_->playing);
    EXPECT_EQ(s().current_frame, 8);
}

TEST_F(SpriteBody, UnknownNamesAndLoopingStarts) {
    body_->facing = kFacing1;
    ASSERT_TRUE(body_->play(string_t("WALK"), false));
    EXPECT_EQ(s().play_flags & 0x418u, 0x410u);
    body_->advance(0.25);
    // A failed play or play_repeat must leave the running animation alone: it keeps its variant
    // and goes on from 0.25 to 0.35 s.
    EXPECT_FALSE(body_->play(string_t("NOPE"), false));
    EXPECT_FALSE(body_->play_repeat(string_t("NOPE"), 0.0, 2));
    EXPECT_TRUE(body_->playing);
    EXPECT_EQ(s().animation_name, "WALK_1");
    body_->advance(0.1);
    EXPECT_NEAR(s().total_time, 0.35, 1e-9);

    // Unlike the two calls above, play_at with an unknown name stops the body, which then holds
    // its time however far it is advanced.
    EXPECT_FALSE(body_->play_at(string_t("NOPE"), 0.0));
    EXPECT_FALSE(body_->playing);
    const double held = s().total_time;
    body_->advance(0.1);
    EXPECT_EQ(s().total_time, held);

    // play_at folds the time into the length; a plain name plays in mode 0.
    ASSERT_TRUE(body_->play_at(string_t("WALK"), 1.9));
    // 1.9 less two lengths of 0.8 leaves 0.3.
    EXPECT_NEAR(s().total_time, 0.3, 1e-9);
    ASSERT_TRUE(body_->play(string_t("DEAD"), false));
    EXPECT_EQ(s().animation_name, "DEAD");
    EXPECT_EQ(body_->direction.mode, 0);
    // A looping start runs past the end without stopping.
    ASSERT_TRUE(body_->play(string_t("WALK"), true));
    // 3.0 s is nearly four lengths of 0.8, so a start that did not loop would have stopped long
    // before.
    body_->advance(3.0);
    EXPECT_TRUE(body_->playing);
    EXPECT_EQ(s().play_flags & sprite_t::flag_advancing, 0u);
}

TEST_F(SpriteBody, PlacementSetsTheSpriteAndThePlaneFlag) {
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float scale[2] = {0.5f, 1.5f};
    body_->update(nullptr, position, scale, 0, 0, 4.0f, 0x80112233u);
    EXPECT_EQ(s().x, 1.0f);
    EXPECT_EQ(s().y, 2.0f);
    EXPECT_EQ(s().z, 3.0f);
    EXPECT_EQ(s().scale_x, 0.5f);
    EXPECT_EQ(s().scale_y, 1.5f);
    EXPECT_EQ(s().colour, 0x80112233u);
    EXPECT_TRUE(s().play_flags & sprite_t::flag_plane);
    // Placing again without a ground clears the flag, so it follows each update instead of
    // sticking once set.
    place();
    EXPECT_FALSE(s().play_flags & sprite_t::flag_plane);
}

// The clone takes over the motion name, time, blending and remaining repeats, but starts out not
// playing. It gets a sprite of its own over the same shared data.
TEST_F(SpriteBody, AClonePlaysOnItsOwn) {
    body_->facing = kFacing1;
    ASSERT_TRUE(body_->play_repeat(string_t("WALK"), 0.0, 3));
    body_->advance(0.2);
    sprite_->set_blended(true);
    const std::unique_ptr<holder_t> copy = body_->clone();
    auto& twin = dynamic_cast<sprite_t&>(*copy);
    EXPECT_FALSE(twin.playing);
    EXPECT_TRUE(twin.is_blended());
    EXPECT_EQ(twin.repeats_left, 3);
    EXPECT_EQ(twin.motion_name, body_->motion_name);
    ASSERT_NE(twin.sprite(), sprite_->sprite());
    EXPECT_EQ(twin.sprite()->data, data_);
    // The callback finds its body through this pointer. If it still named the original, the copy's
    // finished plays would be counted there.
    EXPECT_EQ(twin.sprite()->end_user, &twin);

    // The copy's repeats run down on the copy alone.
    twin.playing = true;
    // The copied time of 0.2 plus 0.7 passes the end at 0.8 once, so one repeat goes, and only on
    // the copy.
    twin.advance(0.7);
    EXPECT_EQ(twin.repeats_left, 2);
    EXPECT_EQ(sprite_->repeats_left, 3);
    EXPECT_NEAR(s().total_time, 0.2, 1e-9);

    std::vector<std::shared_ptr<const void>> drawables;
    body_->collect_drawables(drawables);
    ASSERT_EQ(drawables.size(), 1u);
    // The cast is unchecked, so the entry behind the void pointer has to be an ISprite. It shares
    // the data but carries no end callback, which keeps it from reaching back into the body.
    const auto* drawn = static_cast<const ISprite*>(drawables[0].get());
    EXPECT_EQ(drawn->data, data_);
    EXPECT_EQ(drawn->end_callback, nullptr);
}

// The draws the device was asked for, and the state of each.
class SpriteBodyDraws : public SpriteBody {
protected:
    // Runs the base set-up first, since both the device and the body are needed here.
    void SetUp() override {
        SpriteBody::SetUp();
        backend_ = dynamic_cast<platform::d3d9::null_backend_t*>(&platform::d3d9::backend_of(device()));
        ASSERT_NE(backend_, nullptr);
        D3DXMATRIX view, projection;
        // The eye stands 10 units in front of the origin where place() puts the figure, well
        // between the near plane at 1 and the far plane at 100.
        const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 16.0f / 9.0f, 1.0f, 100.0f);
        device()->SetTransform(D3DTS_VIEW, &view);
        device()->SetTransform(D3DTS_PROJECTION, &projection);
        // The values from here on each differ from what some draw below uses, so a state that is
        // not put back is caught.
        device()->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device()->SetRenderState(D3DRS_ALPHAREF, 7);
        device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
        device()->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        // DEAD shows frame 1, the frame with one cell in each layer, so the number of draws tells
        // which layers a pass took.
        ASSERT_TRUE(body_->play(string_t("DEAD"), false));
    }
    // Draws one pass at `alpha`; the states of the draws it made.
    std::vector<platform::d3d9::device_state_t> pass(int number, int alpha) {
        // Starts from an empty log so that the count belongs to this pass alone.
        backend_->log.clear();
        const render::pass_info_t info{nullptr, number, 1, false, false};
        body_->draw(info, alpha, param_);
        std::vector<platform::d3d9::device_state_t> states;
        // States are copied out of the records, so they stay valid when the next pass clears the
        // log.
        for (const auto& record : backend_->log)
            if (record.kind == platform::d3d9::draw_record_t::kind_t::draw) states.push_back(*record.state);
        return states;
    }
    DWORD render(D3DRENDERSTATETYPE state) const {
        DWORD v = 0;
        device()->GetRenderState(state, &v);
        return v;
    }

    platform::d3d9::null_backend_t* backend_ = nullptr;
    placement_t param_;
};

TEST_F(SpriteBodyDraws, MainDrawingSplitsByAlphaAndRestoresStates) {
    struct case_t {
        D3DCOLOR colour;
        int alpha;
        DWORD reference;
    };
    // The alpha is given twice, in the top byte of the colour and as the draw argument: 0xFF is
    // 255 and 0xFE is 254. Full alpha is tested against 128, and 254 against 247.
    for (const case_t c : {case_t{0xFFFFFFFFu, 255, 128}, case_t{0xFEFFFFFFu, 254, 247}}) {
        place(c.colour);
        const auto draws = pass(1, c.alpha);
        ASSERT_EQ(draws.size(), 4u);  // layers 0 and 1, twice
        for (size_t i = 0; i < 4; ++i) {
            const bool first = i < 2;
            EXPECT_EQ(draws[i].render[D3DRS_ALPHAREF], c.reference);
            // GREATER and LESSEQUAL against one reference split the pixels without overlap. The
            // first round draws the more opaque ones and writes depth; the second draws the rest
            // without writing it.
            EXPECT_EQ(draws[i].render[D3DRS_ALPHAFUNC], DWORD(first ? D3DCMP_GREATER : D3DCMP_LESSEQUAL));
            EXPECT_EQ(draws[i].render[D3DRS_ZWRITEENABLE], DWORD(first ? TRUE : FALSE));
            EXPECT_EQ(draws[i].render[D3DRS_ALPHATESTENABLE], DWORD(TRUE));
            EXPECT_EQ(draws[i].render[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
            EXPECT_EQ(draws[i].render[D3DRS_FOGENABLE], DWORD(FALSE));
        }
        // Back to the values from SetUp, read from the live device and not from a logged draw.
        EXPECT_EQ(render(D3DRS_ALPHAREF), 7u);
        EXPECT_EQ(render(D3DRS_ALPHAFUNC), DWORD(D3DCMP_ALWAYS));
        EXPECT_EQ(render(D3DRS_ZWRITEENABLE), DWORD(TRUE));
        EXPECT_EQ(render(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
        EXPECT_EQ(render(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
        EXPECT_EQ(render(D3DRS_FOGENABLE), DWORD(TRUE));
        EXPECT_FALSE(s().play_flags & sprite_t::flag_drawing);
    }
    // Alpha 0 draws nothing in any pass.
    for (int number = 1; number <= 6; ++number) EXPECT_TRUE(pass(number, 0).empty()) << number;
}

TEST_F(SpriteBodyDraws, PassesDrawTheirLayersAndABlendedBodyMovesToPassFive) {
    place();
    EXPECT_EQ(pass(2, 255).size(), 0u);
    EXPECT_EQ(pass(4, 255).size(), 0u);
    EXPECT_EQ(pass(3, 255).size(), 1u);
    EXPECT_EQ(pass(6, 255).size(), 1u);
    const auto plain5 = pass(5, 255);
    ASSERT_EQ(plain5.size(), 1u);
    EXPECT_EQ(plain5[0].render[D3DRS_FOGENABLE], DWORD(FALSE));

    // Blending moves the whole main drawing out of pass 1 into pass 5: its four draws come first,
    // with source alpha, and the one draw of layer 2 follows.
    body_->set_blended(true);
    EXPECT_TRUE(pass(1, 255).empty());
    const auto blended5 = pass(5, 255);
    ASSERT_EQ(blended5.size(), 5u);  // the main drawing, then layer 2
    EXPECT_EQ(blended5[0].render[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(blended5[4].render[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
    EXPECT_EQ(render(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(render(D3DRS_FOGENABLE), DWORD(TRUE));

    // A second placement draws layer 2 there and puts the sprite back.
    param_.second_ = true;
    // Still five draws, so the second placement replaces the usual one for layer 2 instead of
    // adding to it.
    EXPECT_EQ(pass(5, 255).size(), 5u);
    EXPECT_EQ(s().x, 0.0f);
    EXPECT_EQ(s().scale_x, 1.0f);
}

TEST_F(SpriteBodyDraws, InvertedFigureDrawsItsMainPassInverted) {
    place();
    // Read before the inverted draw, to compare both with the logged draw and with the device
    // afterwards.
    const DWORD before = platform::d3d9::state_of(device()).stage[0][D3DTSS_COLOROP];
    param_.inverted_ = true;
    const auto draws = pass(1, 255);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_NE(draws[0].stage[0][D3DTSS_COLOROP], before);
    EXPECT_EQ(platform::d3d9::state_of(device()).stage[0][D3DTSS_COLOROP], before);
}

}  // namespace

namespace {

TEST_F(SpriteBody, TheDemoRacesHaveTheirMotionsInFiveVariants) {
    // Declared before the archive is mounted and left empty, so no loose file can stand in for an
    // archived one.
    testsupport::data_folder folder;  // empty: the sprites come from the archive
    ASSERT_TRUE(testing_support::mount_demo_archive());
    for (const char* race : {"UNIT\\CH001", "UNIT\\CH050", "UNIT\\CH051", "UNIT\\CH100", "UNIT\\CH101"}) {
        auto body = create_holder('S', string_t(race), false, 0, 1, nullptr);
        auto& sprite = dynamic_cast<sprite_t&>(*body);
        ASSERT_NE(sprite.sprite(), nullptr) << race;
        for (const char* motion : {"STAND", "RUN", "DAMAGE", "DEAD"}) {
            EXPECT_TRUE(body->play(string_t(motion), false)) << race << " " << motion;
            // Mode 4 marks a motion found in directional variants; a plain entry would play in
            // mode 0, as DEAD does in the small sprite above.
            EXPECT_EQ(body->direction.mode, 4) << race << " " << motion;
        }
        EXPECT_DOUBLE_EQ(body->directional_length(string_t("RUN")), 0.3) << race;
    }
    // Unmounts the archive so that later tests do not find its sprites.
    ResetArchives();
}

}  // namespace
