// Battle popups: the digits a value shows and where and how they are drawn,
// the words and their echoes, sizes with the camera distance, and the row
// direction for any view.
#include "skill_harness.h"

#include "effect/effect_step.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/skills/popup.h"
#include "effect/skills/skill_creators.h"
#include "effect/tracks.h"
#include "platform/testing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace effecttest {
namespace {

using efEffect::CPopup;

// Checks popups through the billboards they leave behind. A CPopup runs once, puts its digits or
// word pieces into the pass 8 batcher and is gone, so pop does that run and collects the pieces.
// Sizes, spacing and the direction of the row come from the shared EffectView, which must
// therefore be set before the run. The batcher keeps its pieces, so a test that pops several times
// resets the framework in between.
class Popups : public skill_harness {
protected:
    void SetUp() override {
        skill_harness::SetUp();
        for (const char* name : {"bt_number", "bt_miss", "B_lvup"}) write_texture(name);
        // The default camera looks along +z with its right along +x, so digits run to +x as shown
        // expects. A distance of 20 is below the 40 from which sizes start to scale.
        view(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 20.0f);
    }
    static void view(const D3DXVECTOR3& direction, const D3DXVECTOR3& right, float distance) {
        EffectView& v = GetEffectView();
        v.direction = direction;
        v.right = right;
        v.distance = distance;
    }
    // The popup's pieces after its one run, in the order they were made.
    static std::vector<CBillboard*> pop(CPopup* popup) {
        // The run deletes the popup, so the pointer must not be used after it. Passing null is
        // fine when the popup was made through the catalogue.
        run(60, 1);
        EXPECT_EQ(effect_count(), 0);  // one run and gone
        std::vector<CBillboard*> out;
        // With no batcher for the pass the result is an empty list, which is how a popup that
        // draws nothing shows up.
        if (const CVertexMgr* batcher = GetBillboardBatcher(8)) {
            for (CBillboard* b : batcher->billboards) {
                if (b) out.push_back(b);
            }
        }
        static_cast<void>(popup);  // deleted by then
        return out;
    }
    // The digits shown, read back from the UVs, left to right along +x.
    static std::string shown(std::vector<CBillboard*> pieces) {
        // The vector is taken by value, so sorting leaves the caller's creation order alone.
        std::sort(pieces.begin(), pieces.end(),
                  [](const CBillboard* a, const CBillboard* b) { return a->param.position.x < b->param.position.x; });
        std::string s;
        for (const CBillboard* b : pieces) {
            // Inverts the digit's cell on the 320 pixel wide sheet: cells are 32 wide and the
            // picture starts one pixel in. A left edge at pixel 129 gives (129 - 1) / 32 = 4.
            // Rounding absorbs the float error of the division.
            const int d = static_cast<int>(std::lround((b->param.uv[0] * 320.0f - 1.0f) / 32.0f));
            s += static_cast<char>('0' + d);
            // The 30 pixels leave a margin of one on both sides of the 32 pixel cell.
            EXPECT_FLOAT_EQ(b->param.uv[2] - b->param.uv[0], 30.0f / 320.0f);
            for (const float uv : b->param.uv) {
                EXPECT_GE(uv, 0.0f);
                EXPECT_LE(uv, 1.0f);
            }
        }
        return s;
    }
};

TEST_F(Popups, NumbersShowTheirMagnitudeDigitByDigit) {
    // INT_MIN has a magnitude of 2147483648, one more than int32_t can hold, so negating it in 32
    // bits would not do. Zero must still give one digit, and the sign is not drawn.
    const struct {
        int32_t value;
        const char* digits;
    } rows[] = {{0, "0"},
                {1234, "1234"},
                {-5, "5"},
                {INT_MAX, "2147483647"},
                {-INT_MAX, "2147483647"},
                {INT_MIN, "2147483648"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const std::vector<CBillboard*> pieces = pop(new CPopup(D3DXVECTOR3(0, 1, 0), row.value, 1, false));
        EXPECT_EQ(shown(pieces), row.digits);
        for (const CBillboard* b : pieces) {
            // Rows are 40 pixels apart with a one pixel margin, so kind 1 runs from 1 * 40 + 1 =
            // 41 to 79.
            EXPECT_EQ(b->param.uv[1], 41.0f / 192.0f);  // the row the kind names, whatever the sign
            EXPECT_EQ(b->param.uv[3], 79.0f / 192.0f);
            EXPECT_EQ(b->z_enable, 0);
            EXPECT_EQ(b->lifetime, 0.7);
            EXPECT_NE(b->texture, nullptr);
            EXPECT_EQ(b->tracks[kTrackPosition].callback, TrackRate3);
            // The y component of the rate, so small digits drift upwards.
            EXPECT_EQ(b->tracks[kTrackPosition].a[1], 1.5f);
        }
        // Centred on the position, 1.12 apart.
        float sum = 0;
        // Digits placed evenly about x = 0 cancel out: four of them stand at -1.68, -0.56, 0.56
        // and 1.68.
        for (const CBillboard* b : pieces) sum += b->param.position.x;
        EXPECT_NEAR(sum, 0.0f, 1e-4f);
        // Clears this row's pieces out of the batcher, or the next number would be read together
        // with them.
        effect_test::reset_framework();
    }
}

TEST_F(Popups, KindsChooseTheRowAndKindFourHasAShorterCell) {
    std::vector<CBillboard*> pieces = pop(new CPopup(D3DXVECTOR3(0, 0, 0), 7, 3, false));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->param.uv[1], 121.0f / 192.0f);
    EXPECT_EQ(pieces[0]->param.uv[3], 159.0f / 192.0f);
    effect_test::reset_framework();
    pieces = pop(new CPopup(D3DXVECTOR3(0, 0, 0), 7, 4, false));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->param.uv[1], 161.0f / 192.0f);
    // Row 4 starts at pixel 161 and a full cell would end at 199, past the sheet's 192, so its
    // lower edge is the sheet's own.
    EXPECT_EQ(pieces[0]->param.uv[3], 1.0f);
    effect_test::reset_framework();
    // These kinds have no digit row: they make no pieces, yet the popup must still be gone after
    // its run.
    for (int32_t kind = 5; kind <= 9; ++kind) EXPECT_TRUE(pop(new CPopup(D3DXVECTOR3(0, 0, 0), 7, kind, false)).empty());
}

TEST_F(Popups, WordsJumpWithTheirEchoesAndKeepTheirScreenSize) {
    const struct {
        int32_t kind;
        float distance;
        size_t pieces;
        // The full width of the word; half_size starts at half of it. At distance 48 it is 3.15
        // and not 3.5 * 1.2 = 4.2, so the width does not simply follow the factor that scales the
        // jump.
        float width;
    } rows[] = {{CPopup::kind_miss, 20.0f, 2, 3.5f},
                {CPopup::kind_level_up, 40.0f, 3, 3.5f},
                {CPopup::kind_miss, 48.0f, 2, 3.15f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        view(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), row.distance);
        const std::vector<CBillboard*> pieces = pop(new CPopup(D3DXVECTOR3(0, 2, 0), row.kind));
        ASSERT_EQ(pieces.size(), row.pieces);
        // The word is made first and its echoes after it, so index 0 is the word.
        const CBillboard* word = pieces[0];
        EXPECT_EQ(word->lifetime, 1.2);
        EXPECT_NEAR(word->param.half_size.x, row.width / 2, 1e-5f);
        EXPECT_NEAR(word->tracks[kTrackHalfSize].a[0], row.width, 1e-5f);
        EXPECT_EQ(word->tracks[kTrackPosition].ease, EasePopupBounce);
        // The jump grows with distance beyond 40 and does not shrink below it: 48 gives 1.2 and a
        // jump of 3.6, while 20 gives 1 and 3.0.
        const float s = row.distance > 40.0f ? row.distance / 40.0f : 1.0f;
        EXPECT_NEAR(word->tracks[kTrackPosition].a[1], 3.0f * s, 1e-5f);
        for (size_t i = 1; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i]->colour, 0x28FFFFFFu);
            // The echoes sit at half the jump, which matches the 0.5 that the bounce easing gives
            // at 0.3 and at 0.7.
            EXPECT_NEAR(pieces[i]->param.position.y, 2.0f + 1.5f * s, 1e-5f);
            // A negative elapsed is a delay: the first echo waits 0.36 s and the second 0.46 s.
            EXPECT_NEAR(pieces[i]->elapsed, -0.36 - 0.1 * static_cast<double>(i - 1), 1e-9);
            EXPECT_EQ(pieces[i]->texture, word->texture);
        }
        effect_test::reset_framework();
    }
}

TEST_F(Popups, DigitsGrowWithDistanceAndBigOnesSlamIn) {
    // A distance of 80 is twice 40, so both the size and the spacing double, the spacing from 1.12
    // to 2.24.
    view(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 80.0f);
    std::vector<CBillboard*> pieces = pop(new CPopup(D3DXVECTOR3(0, 0, 0), 12, 0, false));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[0]->param.half_size.x, 0.84f * 0.93f * 2.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(pieces[0]->param.position.x - pieces[1]->param.position.x), 1.12f * 2.0f, 1e-5f);
    effect_test::reset_framework();

    view(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 20.0f);
    pieces = pop(new CPopup(D3DXVECTOR3(0, 1, 0), 9, 0, true));
    ASSERT_EQ(pieces.size(), 1u);
    const CBillboard* b = pieces[0];
    // A big digit is 1.5 times the normal size and starts at three times the size its track
    // carries: about 4.39 against 1.46.
    EXPECT_NEAR(b->param.half_size.y, 3 * 1.05f * 0.93f * 1.5f, 1e-5f);
    // The lift of 0.75 is scaled by the same 1.5, giving a height of 2.125. The position track
    // then leaves it there.
    EXPECT_NEAR(b->param.position.y, 1.0f + 0.75f * 1.5f, 1e-5f);
    EXPECT_EQ(b->tracks[kTrackPosition].callback, TrackNoChange);
    EXPECT_EQ(b->tracks[kTrackHalfSize].ease, EasePopupSlam);
    EXPECT_NEAR(b->tracks[kTrackHalfSize].a[1], 1.05f * 0.93f * 1.5f, 1e-5f);
    EXPECT_EQ(b->tracks[kTrackAlpha].a[0], 0.2f);
}

TEST_F(Popups, TheRowRunsToTheCamerasRightForEveryView) {
    // In the first four rows the answer is the level direction (z, 0, -x) made from the view
    // direction, scaled to length 1: (-0.6, -0.5, -0.8) gives (-0.8, 0, 0.6). Looking straight
    // down leaves nothing level to use, so the camera's right is taken, and with that zero as
    // well, +x.
    const struct {
        D3DXVECTOR3 direction, right, along;
    } rows[] = {
        {{0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 0, -1}},
        {{0, 0, -1}, {-1, 0, 0}, {-1, 0, 0}},
        {{-0.6f, -0.5f, -0.8f}, {-0.8f, 0, 0.6f}, {-0.8f, 0, 0.6f}},
        {{0, -1, 0}, {0, 0, 1}, {0, 0, 1}},  // straight down: the right axis
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},   // a view never read
    };
    for (const auto& row : rows) {
        view(row.direction, row.right, 20.0f);
        const D3DXVECTOR3 along = CPopup::RowDirection();
        EXPECT_NEAR(along.x, row.along.x, 1e-5f);
        EXPECT_EQ(along.y, 0.0f);
        EXPECT_NEAR(along.z, row.along.z, 1e-5f);
    }
    // Neither the direction nor the right axis gives a usable level direction here. Normalising a
    // zero vector by division would put NaN into the digit positions.
    view(D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 0, 0), 20.0f);
    for (const CBillboard* b : pop(new CPopup(D3DXVECTOR3(0, 0, 0), 4321, 0, false))) {
        EXPECT_FALSE(std::isnan(b->param.position.x) || std::isnan(b->param.position.z));
    }
}

TEST(PopupEasings, BounceRiseAndSlam) {
    // The bounce goes up to 1 at 0.15, is back at 0.5 by 0.3, hops again to 0.75 at 0.4 and is at
    // 0.5 once more at 0.7.
    const struct {
        EaseFunction ease;
        double x;
        float value;
    } rows[] = {{EasePopupBounce, 0.0, 0.0f},  {EasePopupBounce, 0.15, 1.0f}, {EasePopupBounce, 0.3, 0.5f},
                {EasePopupBounce, 0.4, 0.75f}, {EasePopupBounce, 0.7, 0.5f},  {EasePopupRise, 0.15, 0.5f},
                {EasePopupRise, 0.6, 1.0f},    {EasePopupSlam, 0.1, 0.25f},   {EasePopupSlam, 0.5, 1.0f}};
    for (const auto& row : rows) EXPECT_NEAR(row.ease(row.x), row.value, 1e-6f) << row.x;
}

}  // namespace
}  // namespace effecttest

namespace effecttest {
namespace {

// The battle screen pops 701 for a unit's loss of hit points and 700 for a
// gain: the demo's sheet draws the loss's digit row in red, the colour a
// wound is read by, and the gain's in another colour.
TEST_F(Popups, TheDemoSheetDrawsALossInRedAndAGainInAnotherColour) {
    // Numbers 700 and 701 are played through the catalogue, so the popup creator has to be
    // registered first.
    efEffect::RegisterSkillEffectCreators();
    const platform::testing::rgba_image sheet =
        platform::testing::load_png(std::string(DV_FIXTURES) + "/../../content/demo/bmp/effect/bt_number.png");
    // The popup's UVs are fractions of a 320 by 192 sheet, so the picture must have that size for
    // them to name the right pixels.
    ASSERT_EQ(sheet.width, 320u);
    ASSERT_EQ(sheet.height, 192u);
    // The colour most of the opaque, not black pixels of the digit row
    // number `popup` draws have.
    const auto row_colour = [&](int32_t popup) {
        EffectParam record;
        record.number = popup;
        // A single digit gives a single piece, and its UVs are enough to find the row.
        record.value = EffectValue::FromInt(8);
        (void)play_effect_by_number(record);
        const std::vector<CBillboard*> pieces = pop(nullptr);
        EXPECT_EQ(pieces.size(), 1u) << popup;
        // The zero ends the lambda before pieces[0] is read; as a loss colour it fails the red
        // check below.
        if (pieces.empty()) return uint32_t{0};
        const unsigned top = static_cast<unsigned>(std::lround(pieces[0]->param.uv[1] * 192.0f));
        std::map<uint32_t, int> counts;
        // Scans the whole width, so the ten digits of the row are counted together. The height
        // check matters for the last row, where 161 + 32 runs past 192.
        for (unsigned y = top; y < top + 32 && y < sheet.height; ++y)
            for (unsigned x = 0; x < sheet.width; ++x) {
                const uint8_t* p = &sheet.pixels[(y * sheet.width + x) * 4];
                // Skips pixels that are not fully opaque and those whose channels are dark, then
                // packs the rest as 0xRRGGBB.
                if (p[3] == 255 && (p[0] | p[1] | p[2]) > 64) ++counts[uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]];
            }
        effect_test::reset_framework();
        uint32_t best = 0;
        // Zero cannot be a key because of the brightness test above, so the first colour replaces
        // it. On a tie the smaller value stays, as the map is ordered.
        for (const auto& [colour, n] : counts)
            if (!counts.count(best) || n > counts[best]) best = colour;
        return best;
    };
    const uint32_t loss = row_colour(701), gain = row_colour(700);
    const int r = static_cast<int>(loss >> 16), g = static_cast<int>((loss >> 8) & 0xFF), b = static_cast<int>(loss & 0xFF);
    EXPECT_TRUE(r >= 200 && g < 128 && b < 128) << std::hex << "a loss drawn in " << loss;
    EXPECT_NE(gain, loss) << std::hex << gain;
}

TEST_F(Popups, TheCatalogueSlotsMakePopupsAndRings) {
    efEffect::RegisterSkillEffectCreators();
    write_texture("effect06");
    EffectParam record;
    record.position = D3DXVECTOR3(1, 0, 0);
    record.value = EffectValue::FromInt(-1234);
    EffectCreatorArgs number;
    // The first integer argument is the popup's kind, so the digits come from row 2, whose top is
    // 2 * 40 + 1 = 81.
    number.ints[0] = 2;
    EXPECT_NE(CreateEffectBy(EffectCreator::CPopup, record, number), nullptr);
    std::vector<CBillboard*> pieces = pop(nullptr);
    EXPECT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0]->param.uv[1], 81.0f / 192.0f);
    effect_test::reset_framework();

    EffectCreatorArgs level_up;
    // The same argument also takes the word kinds; the record's number is then not shown, and the
    // pieces are the word and its two echoes.
    level_up.ints[0] = CPopup::kind_level_up;
    EXPECT_NE(CreateEffectBy(EffectCreator::CPopup, record, level_up), nullptr);
    EXPECT_EQ(pop(nullptr).size(), 3u);

    EffectCreatorArgs ring;
    ring.colours[0] = 0x50C86432u;
    ring.colours[1] = 0x64C83232u;
    ring.values[0] = 3.0f;
    ring.values[1] = 1.0f;
    ring.values[2] = 0.4f;
    auto* made = dynamic_cast<CEffectModel*>(CreateEffectBy(EffectCreator::CreateCylinderFlashB, record, ring));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->camera_facing, 0);
    // The lifetime came from the float 0.4f, which is not the double 0.4, so the comparison is
    // made in float.
    EXPECT_FLOAT_EQ(static_cast<float>(made->lifetime), 0.4f);
    EXPECT_EQ(made->param.colour_b, 0x64C83232u);

    EffectCreatorArgs quad;
    quad.name = "bt_miss";
    quad.values[0] = 0.5f;
    quad.values[1] = 2.0f;
    quad.colours[0] = 0xFFFFFFFFu;
    quad.ints[0] = 1;
    record.target = D3DXVECTOR3(1, 0, 5);
    // This creator hands back null although it makes a piece, so the result has to be fetched from
    // the batcher.
    EXPECT_EQ(CreateEffectBy(EffectCreator::CreatePrimitiveFading, record, quad), nullptr);
    const CVertexMgr* batcher = GetBillboardBatcher(5);
    ASSERT_NE(batcher, nullptr);
    // The newest piece is at the back of the list.
    const auto* faded = dynamic_cast<const CPrimitive*>(batcher->billboards.back());
    ASSERT_NE(faded, nullptr);
    // From (1, 0, 0) to the target (1, 0, 5) is five units along z, stored with length 1.
    EXPECT_EQ(faded->axis, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(faded->up_axis, 1);
    // The registry is shared, so the creators are removed before another test runs.
    ClearEffectCreators();
}

}  // namespace
}  // namespace effecttest
