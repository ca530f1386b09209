// The iceberg spell: its crystal sets on the 0.01 s grid, the burst turned
// towards the camera, the shard pictures, the sparkles of the frame crossing
// 4.9 s, its hold on the camera animation and the fade it leaves, its end
// without a mesh; the camera key interpolation.
#include "impact_harness.h"

#include "effect/effect_camera.h"
#include "effect/effect_light.h"
#include "effect/effect_step.h"
#include "effect/skills/iceberg.h"
#include "field/field_map.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace effecttest {
namespace iceberg_test {

using efEffect::CIceberg;

// Adds to the impact fixture what the iceberg loads, its own textures and the ice04 mesh, and puts
// back the global mesh services and view direction afterwards so that no test inherits them.
class Iceberg : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"cross_01", "ice_04", "ice_05", "effect06"}) write_texture(name);
        copy_mesh("ice04");
        // Has to be in place before a spell is built, since the constructor already loads the
        // mesh; one test below expects that mesh to be a CFieldMap.
        dunvel::effect_mesh_services::use_field_scene();
    }
    void TearDown() override {
        impact_harness::TearDown();
        dunvel::effect_mesh_services::reset();
        GetEffectView().direction = D3DXVECTOR3(0, 0, 0);
    }
    // Copies from the demo's mesh/effect folder, whereas copy_demo_mesh of the base fixture reads
    // mesh/obj.
    void copy_mesh(const std::string& name) {
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/effect/" + name + ".x", std::ios::binary);
        ASSERT_TRUE(in) << name;
        content.folder().write("mesh/effect/" + name + ".x", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // A spell past its first (dt 0) frame at `t` seconds.
    static CIceberg* at(double t, const D3DXVECTOR3& scaling = D3DXVECTOR3(0.7f, 0.25f, 0.7f), float k = 0.35f) {
        // The effect table owns the spell. Writing elapsed jumps to the wanted moment without
        // producing what lies between, and clearing the sounds afterwards leaves only those of the
        // frames the test steps itself.
        auto* spell = new CIceberg(D3DXVECTOR3(0, 0, 0), scaling, k);
        step(0.0);
        spell->elapsed = t;
        sounds().clear();
        return spell;
    }
    // The matrix must carry the up vector onto the reverse of the view direction, so what was
    // thrown upwards flies at the camera. The view has to be a unit vector for the components to
    // match.
    static void expect_turns_up_onto(const D3DXVECTOR3& view) {
        const D3DXMATRIX turn = efEffect::TurnTowardsCamera(view);
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXVECTOR3 v;
        D3DXVec3TransformNormal(&v, &up, &turn);
        EXPECT_NEAR(v.x, -view.x, 1e-5f);
        EXPECT_NEAR(v.y, -view.y, 1e-5f);
        EXPECT_NEAR(v.z, -view.z, 1e-5f);
    }
};

TEST_F(Iceberg, AFrameOfFiveHundredthsMakesFiveCrystalSetsEachWithItsOwnProgress) {
    // A tall berg (H = 6000) and a small k: the sets' heights lie far apart
    // compared with their scatter of at most 10 m.
    const float k = 0.01f, height = 6000.0f;
    at(1.0, D3DXVECTOR3(1, 100, 1), k);
    step(0.05);  // 1.0 -> 1.05
    std::vector<CBillboard*> crosses = pieces(5, "cross_00");
    // Five sub-steps of 0.01 s each give one cross and two balls.
    ASSERT_EQ(crosses.size(), 5u);
    EXPECT_EQ(pieces(5, "ball_02").size(), 10u);
    // Height stands in for the order of creation. The first two sets lie near 2929 and 3018, about
    // 89 apart, so the scatter cannot swap them and sorted index j is sub-step j.
    std::sort(crosses.begin(), crosses.end(),
              [](const CBillboard* a, const CBillboard* b) { return a->param.position.y < b->param.position.y; });
    for (int j = 0; j < 5; ++j) {
        const double x = (1.0 + 0.01 * j) / 1.27;
        // Progress is the cube of the time over 1.27 s, so the column rises slowly at first: 1.0 s
        // gives 0.488. It climbs from -10k at progress 0 to the full height at 1.
        const auto c = static_cast<float>(x * x * x);
        const float m = c * k + 1.0f;
        const float column = -10.0f * k + (height + 10.0f * k) * c;
        EXPECT_NEAR(crosses[j]->param.position.y, column, 10.0f * m + 1e-3f) << j;
    }
    // The last sets are those of the frame that starts below 1.27 s.
    ReleaseAllEffects();
    // The limit is tested against the start of the frame: one starting at 1.265 still makes all
    // five sets although it runs past 1.27, while the next, starting at 1.315, makes none.
    at(1.265);
    step(0.05);
    EXPECT_EQ(fresh(5, "cross_00"), 5);
    step(0.05);
    EXPECT_EQ(fresh(5, "cross_00"), 0);
}

TEST_F(Iceberg, TheTurnCarriesTheUpperHalfSpaceOntoTheCameraSide) {
    for (D3DXVECTOR3 view : {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, -1, 0), D3DXVECTOR3(0.3f, -0.9f, -0.3f),
                             D3DXVECTOR3(-1, 0.5f, 0.2f)}) {
        D3DXVec3Normalize(&view, &view);
        SCOPED_TRACE(testing::Message() << view.x << " " << view.y << " " << view.z);
        expect_turns_up_onto(view);
    }
    // Looking straight down, up already points at the camera, so nothing is turned. This case and
    // the opposite one have up and view parallel, where a cross product yields no rotation axis.
    const D3DXMATRIX down = efEffect::TurnTowardsCamera(D3DXVECTOR3(0, -1, 0));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(down.m[i / 4][i % 4], identity.m[i / 4][i % 4], 1e-6f) << i;
    expect_turns_up_onto(D3DXVECTOR3(0, 1, 0));  // looking straight up: turned over
}

TEST_F(Iceberg, TheBurstFliesTowardsTheCameraAndNoShardShowsTheLowerLeftQuarter) {
    for (D3DXVECTOR3 view : {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, -1, 0), D3DXVECTOR3(0, -1, 0),
                             D3DXVECTOR3(-0.5f, 0.2f, -1)}) {
        D3DXVec3Normalize(&view, &view);
        SCOPED_TRACE(testing::Message() << view.x << " " << view.y << " " << view.z);
        at(4.85);
        // The direction is set after the spell's first frame but before the step from 4.85 to 4.95
        // s, in which the burst is made and turned.
        GetEffectView().direction = view;
        step(0.1);
        std::vector<CBillboard*> burst = pieces(5, "cross_00");
        const std::vector<CBillboard*> plain = pieces(5, "ice_04");
        const std::vector<CBillboard*> other = pieces(5, "ice_05");
        // Only crosses of the CBBAfter kind are counted, 64 of them. The shards also number 64,
        // but their split between the two pictures is left open.
        EXPECT_EQ(std::count_if(burst.begin(), burst.end(), [](CBillboard* b) { return dynamic_cast<CBBAfter*>(b); }),
                  64);
        EXPECT_EQ(plain.size() + other.size(), 64u);
        burst.insert(burst.end(), plain.begin(), plain.end());
        burst.insert(burst.end(), other.begin(), other.end());
        for (const CBillboard* b : burst) {
            // The spell stands at the origin, so the end of the position track is also the flight
            // direction. Its dot product with the reversed view must not be negative, apart from
            // rounding.
            const float* to = b->tracks[kTrackPosition].a;
            const float facing = -(to[0] * view.x + to[1] * view.y + to[2] * view.z);
            EXPECT_GE(facing, -1e-3f);
        }
        for (const CBillboard* b : plain) EXPECT_EQ(std::vector<float>(b->param.uv, b->param.uv + 4),
                                                    (std::vector<float>{0.5f, 0.5f, 1, 1}));
        // The excluded quarter begins at u = 0, v = 0.5. ice_04 shards are held to the lower right
        // quarter, ice_05 shards may show the other three.
        for (const CBillboard* b : other) EXPECT_FALSE(b->param.uv[0] == 0.0f && b->param.uv[1] == 0.5f);
        EXPECT_EQ(sounds(), (std::vector<std::string>{"ef093", "ef095", "ef376", "ef382", "ef806"}));
        ReleaseAllEffects();
    }
    struct Case {
        uint32_t q;
        float uv[4];
    };
    for (const Case& c : {Case{0, {0, 0, 0.5f, 0.5f}}, Case{1, {0.5f, 0, 1, 0.5f}}, Case{2, {0.5f, 0.5f, 1, 1}}}) {
        float uv[4];
        efEffect::IceShardQuarter(c.q, uv);
        EXPECT_EQ(std::vector<float>(uv, uv + 4), std::vector<float>(c.uv, c.uv + 4)) << c.q;
    }
}

TEST_F(Iceberg, TheFrameCrossingFourPointNineSkipsTheSparklesBeforeIt) {
    // The sub-steps start at 4.855, 4.865 and so on up to 4.945. Those from 4.905 on remain, and
    // two balls for each make ten.
    at(4.855);
    step(0.1);  // sub-steps from 4.855 on: five before 4.9 are skipped, five remain
    const std::vector<CBillboard*> sparkles = pieces(5, "ball_02");
    EXPECT_EQ(sparkles.size(), 10u);
    // The radius grows with the root of the time since 4.9 s: the last sub-step is 0.045 s past
    // it, giving about 0.274 * 49 = 13.4. A time before 4.9 would put a negative number under the
    // root, which the finite check would catch.
    const float widest = std::sqrt(0.045f / 0.6f) * 49.0f;  // R = 70 × 0.7
    for (const CBillboard* b : sparkles) {
        const D3DXVECTOR3& at = b->param.position;
        ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        EXPECT_LE(D3DXVec3Length(&at), widest + 1e-3f);
    }
}

TEST_F(Iceberg, ItHoldsTheCameraWhileAliveAndLeavesOneFieldFade) {
    auto* spell = new CIceberg(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.7f, 0.25f, 0.7f), 0.35f);
    ASSERT_NE(spell->mesh.model, nullptr);
    // The constructor itself takes hold of the camera and plays the opening sound, before a frame
    // has run.
    EXPECT_EQ(GetEffectCameraAnim().user_count, 1);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077b"}));
    double real = 0.0;
    step(0.0);
    // The 10 s cap ends the loop should the spell fail to finish. At 15 frames a second the end
    // can only be seen to within one frame, hence the tolerance on 6.8.
    while (!live<CIceberg>().empty() && real < 10.0) {
        EXPECT_EQ(GetEffectCameraAnim().user_count, 1);
        step(1.0 / 15.0);
        real += 1.0 / 15.0;
    }
    EXPECT_NEAR(real, 6.8, 1.0 / 15.0 + 1e-9);
    EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
    EXPECT_EQ(live<efEffect::CFieldFade>().size(), 1u);
    const efEffect::CFieldFade* fade = live<efEffect::CFieldFade>()[0];
    EXPECT_EQ(fade->end_level, 1.0f);
    EXPECT_EQ(fade->duration, 1.0);
}

TEST_F(Iceberg, TheMeshStopsAnimatingFromSixPointTwoSeconds) {
    CIceberg* spell = at(6.15);
    auto* map = dynamic_cast<dunvel::field::CFieldMap*>(spell->mesh.model);
    ASSERT_TRUE(map && map->model);
    EXPECT_TRUE(map->model->flags & dunvel::field::CModel::kAnimating);
    // The step from 6.15 to 6.25 s crosses the limit. The spell lives on until 6.8 s, so the map
    // pointer is still valid here.
    step(0.1);
    EXPECT_FALSE(map->model->flags & dunvel::field::CModel::kAnimating);
}

TEST_F(Iceberg, WithoutItsMeshItSoundsOnceAndEndsInItsFirstFrame) {
    // SetUp has already copied the mesh, so it is removed before the constructor looks for it.
    std::filesystem::remove(content.folder().path() / "mesh/effect/ice04.x");
    new CIceberg(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), 1.0f);
    // Even without a mesh the camera is taken and later released, which keeps the user count
    // balanced, and the closing fade is still left behind.
    EXPECT_EQ(GetEffectCameraAnim().user_count, 1);
    step(0.0);
    EXPECT_TRUE(live<CIceberg>().empty());
    EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
    EXPECT_EQ(live<efEffect::CFieldFade>().size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"ef077b"}));
    EXPECT_EQ(billboard_count(), 0);
}

TEST(EffectCameraKeys, ThreeKeysBlendWithinTheirTimesAndTheLastHoldsFromOne) {
    EffectCameraAnim anim;
    for (float v : {0.0f, 10.0f, 30.0f}) {
        EffectCameraKey key;
        key.target[0] = v;
        key.distance = 2.0f * v;
        anim.keys.push_back(key);
    }
    anim.key_times = {0.0, 0.5, 1.0};
    anim.key_span = 1.0;
    EffectCameraKey out;
    // 0.75 is halfway between the keys at 0.5 and 1.0, so the target is midway from 10 to 30 and
    // the distance midway from 20 to 60.
    anim.Interpolate(out, 0.75);
    EXPECT_FLOAT_EQ(out.target[0], 20.0f);
    EXPECT_FLOAT_EQ(out.distance, 40.0f);
    anim.Interpolate(out, 1.0);
    EXPECT_FLOAT_EQ(out.target[0], 30.0f);
    EffectCameraAnim empty;
    // A marker value that no key holds, so a write by the empty animation would show.
    out.target[0] = 7.0f;
    empty.Interpolate(out, 0.5);
    EXPECT_EQ(out.target[0], 7.0f) << "no keys leave it untouched";
}

}  // namespace iceberg_test
}  // namespace effecttest
