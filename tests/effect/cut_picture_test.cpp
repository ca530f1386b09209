// The cut-in's picture names (a letter index outside a to z names no
// letter), what it draws and when not, the slide of picture 10, its sizing
// on a larger screen, the mirror, its sounds and its layer.
#include "vortex_harness.h"

#include "device/texture.h"
#include "effect/skills/cut_picture.h"
#include "engine/graphic_services.h"

#include <cstring>

namespace cut_picture_test {

using namespace effecttest;
using namespace efEffect;

// Writes the four picture files that the tests load, and offers one helper that makes a cut-in and
// one that collects what it draws. Picture 8 has no file, which is how a test gets a missing
// picture.
class CutPicture : public vortex_harness {
protected:
    void SetUp() override {
        vortex_harness::SetUp();
        for (const char* name : {"cut007", "cut010", "cutin12a", "cutin1234b"}) write_texture(name);
    }
    void TearDown() override {
        // The screen scale is a shared setting, so it goes back to 1 here even if a test stops
        // early on a failed assertion; otherwise later tests would measure at the wrong size.
        dunvel::graphic_services::settings().screen_scale = 1.0;
        vortex_harness::TearDown();
    }

    // The same scale serves for width and height, and the position is the origin. The caller gets
    // a plain pointer but does not delete it: the effect table holds the cut-in until it ends or
    // is released.
    static CCutIn* make(int32_t number, int32_t letter, float alpha, float scale, uint8_t mirror, uint8_t sound) {
        const float size[2] = {scale, scale};
        return new CCutIn(number, letter, 0, alpha, D3DXVECTOR3(0, 0, 0), size, 0, mirror, sound);
    }
    // One frame, then pass 8 drawn: the 2D quads it drew.
    static std::vector<std::vector<TVertex>> quads(double dt) {
        UpdateAllEffects(dt);
        // Cleared after the update and before the drawing, so take_draws returns this pass and
        // nothing older.
        backend().log.clear();
        device()->BeginScene();
        DrawEffectPass(8, 0xFFFFFFFFu);
        device()->EndScene();
        std::vector<std::vector<TVertex>> out;
        for (const auto& d : take_draws()) {
            // Draws with another vertex size or with fewer than four vertices are not these quads,
            // and reading four TVertex from them would misread or overrun the bytes.
            if (d.stride != sizeof(TVertex) || d.vertices.size() < 4 * sizeof(TVertex)) continue;
            std::vector<TVertex> v(4);
            std::memcpy(v.data(), d.vertices.data(), 4 * sizeof(TVertex));
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(CutPicture, PictureNamesTakeTheirDigitsAndALetterOnlyFromAToZ) {
    struct Case {
        int32_t number, letter;
        bool second;
        const char* name;
    };
    // A name without a letter pads its number to three digits, so 7 gives cut007. A valid letter
    // switches to the cutin form without padding, and the second picture uses that form even
    // without a letter. Index 25 is z; 26, 200 and -1 add none.
    const Case cases[] = {
        {7, -1, false, "effect\\cut007"},         {1234, -1, false, "effect\\cut1234"},
        {1234, 1, false, "effect\\cutin1234b"},   {12, 0, false, "effect\\cutin12a"},
        {120, 25, false, "effect\\cutin120z"},    {12, 26, false, "effect\\cut012"},
        {12, -1, true, "effect\\cutin12"},        {12, 2, true, "effect\\cutin12c"},
        {12, 200, true, "effect\\cutin12"},       {-5, 0, false, "effect\\cutin-5a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutInPictureName(c.number, c.letter, c.second), c.name) << c.number << " " << c.letter;
}

TEST_F(CutPicture, ItDrawsItsTrailUnlessItsAlphaIsZeroOrItsPictureIsMissing) {
    CCutIn* shown = make(7, -1, 1.0f, 0.25f, 0, 0);
    ASSERT_NE(shown->pictures[0], nullptr);
    EXPECT_EQ(quads(0.0).size(), 10u);
    ReleaseAllEffects();
    CCutIn* hidden = make(1234, 1, 0.0f, 0.25f, 0, 0);
    // The picture did load, so the empty draw list that follows comes from the alpha of 0 and not
    // from a missing file.
    ASSERT_NE(hidden->pictures[0], nullptr);
    EXPECT_TRUE(quads(0.0).empty());
    EXPECT_EQ(live<CCutIn>().size(), 1u);  // registered and running
    ReleaseAllEffects();
    CCutIn* missing = make(8, -1, 1.0f, 0.25f, 0, 0);
    EXPECT_EQ(missing->pictures[0], nullptr);
    EXPECT_TRUE(quads(0.0).empty());
    // Other pictures never end by themselves; the table's release ends them.
    for (int i = 0; i < 300; ++i) UpdateAllEffects(1.0 / 60.0);
    EXPECT_EQ(live<CCutIn>().size(), 1u);
    ReleaseAllEffects();
    // With the table emptied, no texture reference may be left from any of the three cut-ins.
    EXPECT_EQ(texture_refs(), 0);
}

TEST_F(CutPicture, PictureTenHoldsItsPlaceForTheFirstTwoSegmentsThenSweepsOut) {
    CCutIn* cut = make(10, -1, 1.0f, 1.0f, 0, 0);
    ASSERT_EQ(cut->durations.size(), 4u);
    int frames = 0;
    double moved_at = -1.0;
    while (!live<CCutIn>().empty() && frames < 200) {
        UpdateAllEffects(frames == 0 ? 0.0 : 1.0 / 60.0);
        ++frames;
        // The table deletes the cut-in when it ends, so this check must come before cut is read
        // again in the same round.
        if (live<CCutIn>().empty()) break;
        const D3DXVECTOR3& p = cut->positions[0][0];
        // A negative moved_at means that no movement has been seen yet, so the time is taken once,
        // on the first frame off the origin.
        if (moved_at < 0.0 && (p.x != 0.0f || p.y != 0.0f)) {
            moved_at = cut->elapsed;
            EXPECT_LT(p.x, 0.0f);  // out along (-3.5, -1)
            EXPECT_LT(p.y, 0.0f);
        }
    }
    // The first two segments last about 0.8667 s together. Movement shows on the first frame after
    // that, so it is noted at most one frame of 1/60 s late.
    EXPECT_GT(moved_at, 0.8666);
    EXPECT_LT(moved_at, 0.8667 + 1.0 / 60.0);
    // 1.8 s (the segments sum to a hair over it) on the 108th or 109th step.
    EXPECT_GE(frames, 109);
    // The count includes the opening frame of no time, so ending on the 108th or 109th timed step
    // gives 109 or 110 frames.
    EXPECT_LE(frames, 110);
}

TEST_F(CutPicture, PicturesScaleWithTheScreenAndAMirrorFlipsInPlace) {
    make(7, -1, 1.0f, 0.25f, 0, 0);
    const auto plain = quads(0.0);
    ASSERT_EQ(plain.size(), 10u);
    // The last quad drawn is the newest picture of the trail. Corners 0 and 1 span its width and
    // corners 0 and 2 its height, as the checks below use them.
    const std::vector<TVertex>& newest = plain.back();
    EXPECT_NEAR(newest[2].y - newest[0].y, 256.0f, 1.0f);
    ReleaseAllEffects();

    dunvel::graphic_services::settings().screen_scale = 1.5;  // 1920 x 1080
    make(7, -1, 1.0f, 0.25f, 0, 0);
    const auto large = quads(0.0);
    ASSERT_EQ(large.size(), 10u);
    // The same picture grows with the screen scale: 256 * 1.5 = 384.
    EXPECT_NEAR(large.back()[2].y - large.back()[0].y, 384.0f, 1.0f);
    ReleaseAllEffects();
    dunvel::graphic_services::settings().screen_scale = 1.0;

    make(7, -1, 1.0f, 0.25f, 1, 0);
    const auto mirrored = quads(0.0);
    ASSERT_EQ(mirrored.size(), 10u);
    const std::vector<TVertex>& flipped = mirrored.back();
    for (int i = 0; i < 4; ++i) {
        // The corners must keep their places; the mirror shows in the texture coordinates alone,
        // where u changes sign and so runs the other way across the quad.
        EXPECT_EQ(flipped[i].x, newest[i].x) << i;
        EXPECT_EQ(flipped[i].y, newest[i].y) << i;
    }
    EXPECT_GT(newest[1].u, newest[0].u);
    EXPECT_LT(flipped[1].u, flipped[0].u);
    EXPECT_EQ(flipped[1].u, -newest[1].u);
}

TEST_F(CutPicture, SoundsFollowTheFlagAndTheCreatorUsesLayerTwo) {
    make(7, -1, 1.0f, 1.0f, 0, 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef70z2", "ef906", "ef907"}));
    sounds().clear();
    make(7, -1, 1.0f, 1.0f, 0, 0);
    EXPECT_EQ(sounds(), std::vector<std::string>{"ef720"});
    ReleaseAllEffects();
    // Picture 12 with letter 0 resolves to cutin12a, one of the files written in SetUp, so the
    // picture can be expected to load.
    CreateCutIn(12, 0, 0.5f, -1, 0);
    const auto made = live<CCutIn>();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->layer_mask, 2u);
    EXPECT_TRUE(made[0]->mirror);
    EXPECT_NE(made[0]->pictures[0], nullptr);
    EXPECT_EQ(made[0]->pass, 8);
    // Creating the cut-in on its own layer must not leave the inherit flag set, since it is read
    // as global state.
    EXPECT_FALSE(InheritLayerFlag());
}

}  // namespace cut_picture_test
