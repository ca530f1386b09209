/*
 * Tests CObject and its helper functions in three areas: angle and value arithmetic on plain
 * objects, the timeline step driven by Update, and the shadow blob drawn on a null Direct3D 9
 * backend. The FieldObjects tests share process-wide state, namely the object list, the timeline
 * list and the shared shadow texture. The fixture's teardown empties that state, so a test starts
 * with empty lists and no texture.
 */
#include "field/field_object.h"

#include "device/d3d_helpers.h"
#include "device/texture.h"
#include "field/object_timeline.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace field_object_test {

using namespace dunvel;
using namespace dunvel::field;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;

// Counts the vector setters reached, to show the loose setters go through them.
class counting_object final : public CObject {
public:
    void SetPositionV(const float v[3]) override {
        // Counting and then forwarding keeps the base behaviour, so the same object can also be
        // checked for the values it stored.
        ++vectorCalls;
        CObject::SetPositionV(v);
    }
    void SetAnglesV(const float v[3]) override {
        ++vectorCalls;
        CObject::SetAnglesV(v);
    }
    void SetColorV(const float v[4]) override {
        ++vectorCalls;
        CObject::SetColorV(v);
    }
    int vectorCalls = 0;
};

class FieldObjects : public testing_support::d3d_app_test {
protected:
    void TearDown() override {
        ObjectTimelineList().clear();
        // Objects go before the texture: one flagged kHoldsShadow gives back its count when
        // destroyed, and the slot must still hold the texture then.
        FieldObjectList().clear();
        if (ShadowTexture()) ShadowTexture()->Release();
        // ShadowTexture() hands out the slot itself, so it is nulled after the release; a stale
        // pointer would reach the next test.
        ShadowTexture() = nullptr;
        platform::testing::record_null_draws(true);  // the test binaries' default (test_home.cpp)
        d3d_app_test::TearDown();
    }
    static platform::d3d9::null_backend_t& backend() {
        // The cast holds only while the fixture's device runs on the null backend; the draw count
        // and log are read through it.
        return static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
};

TEST(FieldObjectAngles, HeadingIndexAndWrapTables) {
    struct index_case {
        float degrees;
        int index;
    };
    // Each index covers 45 degrees centred on its heading: 22.5 is the first angle of index 1, and
    // 337.4 is just short of the 337.5 where index 0 begins again. -10 wraps to 350 and 719 to
    // 359, both index 0, while -90 wraps to 270, index 6.
    for (const index_case c : {index_case{-10.0f, 0}, {22.5f, 1}, {337.4f, 7}, {44.0f, 1}, {180.0f, 4},
                               {-90.0f, 6}, {719.0f, 0}})
        EXPECT_EQ(HeadingToIndex8(c.degrees * kDeg), c.index) << c.degrees;
    EXPECT_FLOAT_EQ(WrapAngle(-30.0f, 360.0f), 330.0f);
    // -390 needs two turns added (-390 + 720 = 330), so a single correction by 360 would fail
    // here.
    EXPECT_FLOAT_EQ(WrapAngle(-390.0f, 360.0f), 330.0f);
    EXPECT_FLOAT_EQ(WrapAngle(400.0f, 360.0f), 40.0f);
    // Converting a NaN to an integer is undefined in C++, so the result for it is pinned to 0.
    EXPECT_EQ(HeadingToIndex8(std::nanf("")), 0);

    struct heading_case {
        int index;
        float degrees;
    };
    CObject o;
    // Indices outside 0 to 7 wrap both ways: 9 becomes 1 (45 degrees), and -1 and -9 both become 7
    // (315 degrees).
    for (const heading_case c : {heading_case{9, 45.0f}, {8, 0.0f}, {2, 90.0f}, {4, 180.0f}, {-1, 315.0f}, {-9, 315.0f}}) {
        o.SetHeadingIndex(c.index);
        EXPECT_NEAR(o.GetHeading(), c.degrees * kDeg, 1e-5f) << c.index;
        // The C++ remainder keeps the sign of its dividend, so -9 % 8 is -1; adding 8 and reducing
        // again gives 7.
        EXPECT_EQ(o.GetHeadingIndex(), ((c.index % 8) + 8) % 8) << c.index;
    }
}

TEST(FieldObjectAngles, SetAnglesTakesYawFirstAndSetHeadingKeepsTheRest) {
    counting_object o;
    o.SetAngles(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(o.angles[0], 2.0f);
    EXPECT_EQ(o.angles[1], 1.0f);
    EXPECT_EQ(o.angles[2], 3.0f);
    EXPECT_EQ(o.GetHeading(), 1.0f);
    o.SetHeading(0.5f);
    EXPECT_EQ(o.angles[0], 2.0f);
    EXPECT_EQ(o.angles[1], 0.5f);
    EXPECT_EQ(o.angles[2], 3.0f);
    o.SetPosition(1, 2, 3);
    o.SetColor(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(o.vectorCalls, 4);  // two SetAngles (one through SetHeading), position, colour
    EXPECT_EQ(o.GetPosition()[2], 3.0f);
    EXPECT_EQ(o.GetColor()[3], 0.4f);
}

TEST(FieldObjectAngles, DefaultsValuesAndExtent) {
    CObject o;
    EXPECT_EQ(o.flags, 3);
    EXPECT_EQ(o.desc.sizeFactor, 1.0f);
    EXPECT_EQ(o.GetScale()[1], 1.0f);
    EXPECT_EQ(o.GetTimeScale(), 1.0);
    // Writing past the end grows the vector and fills the gap with zeros; the second write falls
    // inside the range and replaces in place.
    o.SetValue(3, 7);
    EXPECT_EQ(o.values, (std::vector<int32_t>{0, 0, 0, 7}));
    o.SetValue(1, 5);
    EXPECT_EQ(o.values, (std::vector<int32_t>{0, 5, 0, 7}));

    ObjectDesc d;
    d.sizeFactor = 2.0f;
    d.shadowRadius = 1.5f;
    d.height = 4.0f;
    d.baseHeight = 0.5f;
    o.SetDesc(d);
    float extent[3];
    o.GetExtent(extent);
    EXPECT_EQ(extent[0], 3.0f);
    // 4 × 2 + 0.5: the base height is added unscaled, since scaling it as well would give 9.
    EXPECT_EQ(extent[1], 8.5f);
    EXPECT_EQ(extent[2], 0.0f);
    EXPECT_EQ(o.GetMotionLength("any"), 0.0);
}

TEST_F(FieldObjects, LoadLogsTheClassNameAndTheRegistryFindsListedObjects) {
    auto a = std::make_shared<CObject>();
    auto b = std::make_shared<CObject>();
    // Both objects share an id, so the lookup has to choose, and the first in list order wins.
    a->id = 5;
    b->id = 5;
    FieldObjectList() = {a, b};
    EXPECT_TRUE(a->Load("anything"));
    EXPECT_NE(take_log().find("CObject Loading."), std::string::npos);
    EXPECT_EQ(FindObjectById(5), a);
    EXPECT_EQ(FindObjectById(6), nullptr);
    EXPECT_EQ(FindObject(b.get()), b);
    CObject stray;
    EXPECT_EQ(FindObject(&stray), nullptr);

    // Only sprites and models are made here; a failed load lists nothing.
    for (int kind : {0, 1, 4, 5, 6}) EXPECT_EQ(CreateFieldObject(kind, "x"), nullptr) << kind;
    EXPECT_EQ(CreateFieldObject(2, "no such sprite"), nullptr);
    EXPECT_EQ(CreateFieldObject(3, "no such mesh"), nullptr);
    EXPECT_EQ(FieldObjectList().size(), 2u);
}

TEST_F(FieldObjects, UpdateStepsTheTimelineOnlyForActivePositiveScaledTime) {
    auto o = std::make_shared<CObject>();
    FieldObjectList().push_back(o);
    ObjectTimeline tl;
    tl.object = o;
    TimelineKey move;
    move.kind = 7;
    move.duration = 1.0;
    move.SetFloats(10, 0, 0);
    tl.keys.push_back(move);
    ObjectTimelineList().push_back(tl);
    // push_back stored a copy, so the checks must read the listed entry; the local tl is not the
    // one that Update steps.
    ObjectTimeline& listed = ObjectTimelineList().back();

    // Three updates that must each change nothing, for one reason apiece: negative time, a time
    // scale of 0, and the active flag missing.
    o->Update(-0.5);
    o->SetTimeScale(0.0);
    o->Update(0.5);
    o->SetTimeScale(1.0);
    o->flags = CObject::kVisible;
    o->Update(0.5);
    EXPECT_EQ(listed.time, 0.0);
    EXPECT_EQ(o->position[0], 0.0f);

    o->flags = CObject::kActive;
    o->SetTimeScale(2.0);
    // 0.25 at a time scale of 2 advances the timeline by 0.5, half of the key's duration, so x is
    // half way to 10.
    o->Update(0.25);
    EXPECT_DOUBLE_EQ(listed.time, 0.5);
    EXPECT_FLOAT_EQ(o->position[0], 5.0f);
}

TEST_F(FieldObjects, ShadowBlobIsAPreTransformedStripOrNothing) {
    D3D_SetPerspective(kPi / 4, 16.0f / 9.0f, 1.0f, 1000.0f);
    D3D_SetViewLookAt(D3DXVECTOR3(0, 10, -10), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0));
    D3D_UpdateScreenTransform();
    platform::testing::record_null_draws(true);

    CObject o;
    ObjectDesc d;
    d.shadowRadius = 1.0f;
    o.SetDesc(d);
    o.DrawShadow();  // no shared texture
    EXPECT_EQ(backend().draw_count(), 0u);

    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ShadowTexture()), S_OK);
    o.desc.shadowRadius = 0.0f;
    o.DrawShadow();
    EXPECT_EQ(backend().draw_count(), 0u);

    o.desc.shadowRadius = 1.0f;
    o.desc.shadowLift = 0.3f;
    o.DrawShadow();
    ASSERT_EQ(backend().draw_count(), 1u);
    const platform::d3d9::draw_record_t& draw = backend().log.back();
    EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draw.primitive_count, 2u);
    ASSERT_EQ(draw.stride, 28u);
    ASSERT_EQ(draw.vertices.size(), 4u * 28u);
    // Corner order (-r, +r), (+r, +r), (-r, -r), (+r, -r) at y = 0.5: the
    // far corners higher on the screen, left before right, all white.
    float v[4][7];
    // Each 28-byte vertex is seven 4-byte slots: screen x, y, z, 1/w, packed colour, u and v. The
    // colour is bits and not a float, hence its own memcpy below.
    std::memcpy(v, draw.vertices.data(), sizeof v);
    // The first corner (-1, 0.5, 1) through the world-to-screen matrix.
    const D3DXMATRIX& m = app().view_projection_viewport;
    // Vectors are rows here, so the corner times the fourth column gives w, and x and y are
    // divided by that same w.
    const float w = -m._14 + 0.5f * m._24 + m._34 + m._44;
    EXPECT_NEAR(v[0][0], (-m._11 + 0.5f * m._21 + m._31 + m._41) / w, 1e-3f);
    EXPECT_NEAR(v[0][1], (-m._12 + 0.5f * m._22 + m._32 + m._42) / w, 1e-3f);
    EXPECT_NEAR(v[0][3], 1.0f / w, 1e-6f);
    EXPECT_LT(v[0][0], v[1][0]);
    EXPECT_LT(v[0][1], v[2][1]);
    uint32_t colour;
    std::memcpy(&colour, &v[3][4], 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[3][5], 1.0f);
    EXPECT_EQ(v[3][6], 1.0f);

    // A blob reaching behind the near plane is skipped whole.
    o.SetPosition(0, 0, -20.0f);
    o.desc.shadowLift = 0.0f;
    o.DrawShadow();
    EXPECT_EQ(backend().draw_count(), 1u);
}

TEST_F(FieldObjects, ObjectsHoldingTheShadowReleaseTheirCount) {
    ASSERT_EQ(D3DTexture::CreateEmpty(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ShadowTexture()), S_OK);
    // The texture now has two counts. In the first block only the flagged object may give one
    // back, which leaves 1.
    ShadowTexture()->AddRef();
    {
        CObject holder;
        holder.flags |= CObject::kHoldsShadow;
        CObject other;
    }
    ASSERT_NE(ShadowTexture(), nullptr);
    EXPECT_EQ(ShadowTexture()->refcount, 1);
    {
        CObject last;
        last.flags |= CObject::kHoldsShadow;
    }
    // The object that gives back the last count must also null the slot, or teardown would release
    // a dead texture.
    EXPECT_EQ(ShadowTexture(), nullptr);
}

}  // namespace field_object_test
