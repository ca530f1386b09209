// The piece makers: growth and fade curves of the quads and rings, their
// flags, refusals and failures, and a caller's start delay.
#include "skill_harness.h"

#include "effect/skills/makers.h"

#include <cmath>

namespace effecttest {
namespace {

using Makers = skill_harness;

// Three different coordinates, so a maker that mixes up its axes fails the position check.
const D3DXVECTOR3 kAt(1.0f, 2.0f, 3.0f);

// Puts the piece `t` seconds into its life and runs its tracks.
void at(CBillboard* piece, double t) {
    // Setting the clock directly and updating by 0 s evaluates the curves at exactly t, without
    // the rounding of many small frames.
    piece->elapsed = t;
    static_cast<void>(piece->Update(0.0));
}

// Colours are ARGB with alpha in the top byte, so the shift leaves a value from 0 to 255.
int alpha_of(const CBillboard* piece) { return static_cast<int>(piece->colour >> 24); }

// All four makers start at size zero and hold their alpha until 0.7 of the life. They differ in
// the growth curve, pass, depth test and class, which the table lists.
TEST_F(Makers, QuadsGrowByTheirCurveAndFadeOverTheLastThirtyPercent) {
    struct row_t {
        const char* name;
        CBillboard* (*make)(float size);
        // The soft and primitive quads grow by the fourth root of the life's share, 0.5^0.25 =
        // 0.8409; the other two by the square root, 0.7071.
        float at_half;  // the share of the size reached at half the life
        int32_t pass;
        uint8_t depth_test;
        bool primitive;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in the row. Those
    // that make a CPrimitive name CBillboard* as their return type, or the pointer types would not
    // match.
    const row_t rows[] = {
        {"soft", [](float s) { return efEffect::CreateBillboardSoft("ball_02", kAt, 1.0, s, 0xC8102030u, 4); },
         0.8408964f, 4, 0, false},
        {"primitive",
         [](float s) -> CBillboard* { return efEffect::CreatePrimitive("ball_02", kAt, 1.0, s, 0xC8102030u, 2); },
         0.8408964f, 2, 1, true},
        {"billboard", [](float s) { return efEffect::CreateBillboard("ball_02", kAt, 1.0, s, 0xC8102030u, 4); },
         0.70710677f, 4, 0, false},
        {"fading",
         [](float s) -> CBillboard* { return efEffect::CreatePrimitiveFading("ball_02", kAt, 1.0, s, 0xC8102030u); },
         0.70710677f, 5, 1, true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        // A size of 0 must still give a valid piece that fades as usual and just never grows.
        for (const float size : {2.0f, 0.0f}) {
            CBillboard* piece = row.make(size);
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(piece->pass, row.pass);
            EXPECT_EQ(piece->z_enable, row.depth_test);
            EXPECT_EQ(dynamic_cast<CPrimitive*>(piece) != nullptr, row.primitive);
            EXPECT_NE(piece->texture, nullptr);
            EXPECT_EQ(piece->position, kAt);
            EXPECT_EQ(piece->half_size.x, 0.0f);
            at(piece, 0.5);
            EXPECT_NEAR(piece->half_size.x, size * row.at_half, 1e-5f);
            EXPECT_NEAR(piece->half_size.y, size * row.at_half, 1e-5f);
            EXPECT_EQ(alpha_of(piece), 0xC8);
            at(piece, 0.69);
            EXPECT_EQ(alpha_of(piece), 0xC8);
            at(piece, 0.85);
            // Halfway through the fade, (1 - 0.85) / 0.3 leaves half of 200, so about 100; the
            // allowance of 1 covers the cut to a whole number. The colour bytes must not fade
            // along.
            EXPECT_NEAR(alpha_of(piece), 0xC8 / 2, 1);
            EXPECT_EQ(piece->colour & 0x00FFFFFFu, 0x102030u);
            at(piece, 0.999);
            // At 0.999 of the life, 200 × 0.001 / 0.3 is about 0.67, which is 0 or 1 as a whole
            // number.
            EXPECT_LE(alpha_of(piece), 1);
        }
    }
    // A quad no batcher takes: none, nothing loaded.
    const int refs = texture_refs();
    EXPECT_EQ(efEffect::CreateBillboard("ball_02", kAt, 1.0, 1.0f, 0xFFFFFFFFu, 40), nullptr);
    EXPECT_EQ(efEffect::CreatePrimitive("ball_02", kAt, 1.0, 1.0f, 0xFFFFFFFFu, 40), nullptr);
    // Compared with the count taken before the refusals, because the quads made above still hold
    // their textures.
    EXPECT_EQ(texture_refs(), refs);
}

TEST_F(Makers, AFadingPrimitiveTurnsOntoItsAxisOnlyWhenGiven) {
    CPrimitive* plain = efEffect::CreatePrimitiveFading("ball_02", kAt, 0.4, 1.0f, 0x64FFFFFFu);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->axis, D3DXVECTOR3(0, 1, 0));
    // Without an axis the default (0, 1, 0) remains, and the flag that makes the quad use it stays
    // off.
    EXPECT_EQ(plain->up_axis, 0);
    CPrimitive* facing = efEffect::CreatePrimitiveFading("ball_02", kAt, 0.4, 1.0f, 0x64FFFFFFu,
                                                         D3DXVECTOR3(0.6f, 0.0f, 0.8f));
    ASSERT_NE(facing, nullptr);
    // The given axis has unit length and is stored unchanged. Giving one also sets up_axis, while
    // camera_facing stays off.
    EXPECT_EQ(facing->axis, D3DXVECTOR3(0.6f, 0.0f, 0.8f));
    EXPECT_EQ(facing->up_axis, 1);
    EXPECT_EQ(facing->camera_facing, 0);
}

TEST_F(Makers, ACallersStartDelayPutsOffTheGrowth) {
    CBillboard* piece = efEffect::CreateBillboard("ball_02", kAt, 1.0, 2.0f, 0xFFFFFFFFu, 5);
    ASSERT_NE(piece, nullptr);
    // The delay is set after creation by moving the clock back, so the life of 1 s still counts
    // from zero and the piece lasts 1.5 s in all.
    piece->elapsed = -0.5;
    run(60, 30);
    // The clock is about at zero here. The bound leaves room for a frame or so, since one sixtieth
    // already gives 2 × √(1/60), about 0.26.
    EXPECT_LT(piece->half_size.x, 0.5f);
    run(60, 30);
    EXPECT_NEAR(piece->half_size.x, 2.0f * std::sqrt(0.5f), 0.05f);
    EXPECT_EQ(billboard_count(), 1);
    // Brings the clock to about 1.15 s, past the life of 1 s, so the quad must be gone.
    run(60, 40);
    EXPECT_EQ(billboard_count(), 0);
}

TEST_F(Makers, RingsWidenFlatFromNothingAndFade) {
    // The rings take this texture, so it has to exist before they are made.
    write_texture("effect06");
    CEffectModel* facing = efEffect::CreateCylinderFlash(kAt, 0x50C86432u, 3.0f, 0x64C83232u, 2.0f, 1.0);
    CEffectModel* flat = efEffect::CreateCylinderFlashB(kAt, 0x50C86432u, 3.0f, 0x64C83232u, 2.0f, 1.0);
    for (CEffectModel* ring : {facing, flat}) {
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->pass, 5);
        EXPECT_NE(ring->texture, nullptr);
        EXPECT_EQ(ring->model.segments, 32u);
        EXPECT_EQ(ring->model.rings, 1u);
        EXPECT_EQ(ring->scale, D3DXVECTOR3(0, 0, 0));
        const float uv[4] = {0.0f, 0.0f, 8.0f, 2.0f};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ring->uv[i], uv[i]);
        EXPECT_EQ(ring->model.colour, 0x50C86432u);
    }
    // The two makers share everything checked in the loop; the first turns its ring to the camera
    // without a depth test, the second leaves it lying and tests depth.
    EXPECT_EQ(facing->camera_facing, 1);
    EXPECT_EQ(facing->z_enable, 0);
    EXPECT_EQ(flat->camera_facing, 0);
    EXPECT_EQ(flat->z_enable, 1);

    run(60, 31);  // 0.5 s: the first frame runs with dt 0
    EXPECT_NEAR(flat->scale.x, 3.0f * std::sqrt(0.5f), 1e-3f);
    // The height stays at zero while x and z reach 3 × √0.5, about 2.12, so the ring widens
    // without rising.
    EXPECT_EQ(flat->scale.y, 0.0f);
    EXPECT_NEAR(flat->scale.z, 3.0f * std::sqrt(0.5f), 1e-3f);
    EXPECT_EQ(flat->colour_a >> 24, 0x50u);
    run(60, 21);  // 0.85 s: half the alpha
    EXPECT_NEAR(static_cast<int>(flat->colour_a >> 24), 0x50 / 2, 1);
    EXPECT_NEAR(static_cast<int>(flat->colour_b >> 24), 0x64 / 2, 1);
    // Passes the full second, after which both models are gone and have given back their texture
    // references.
    run(60, 10);
    EXPECT_EQ(model_count(), 0);
    EXPECT_EQ(texture_refs(), 0);
}

// When the mesh cannot be built, the maker returns null and must leave neither a half-made model
// in the table nor a texture reference behind.
TEST_F(Makers, ARingWhoseMeshFailsIsDeleted) {
    write_texture("effect06");
    platform::testing::d3d9_fail_next_buffer(platform::testing::d3d9_buffer_step::create);
    EXPECT_EQ(efEffect::CreateCylinderFlash(kAt, 0x50C86432u, 3.0f, 0x64C83232u, 1.0f, 0.6), nullptr);
    EXPECT_EQ(model_count(), 0);
    EXPECT_EQ(texture_refs(), 0);
    platform::testing::d3d9_clear_buffer_failures();
}

}  // namespace
}  // namespace effecttest
