/*
 * Checks how an object plays its animation sets: the splitting of elapsed time into steps, lookup
 * by name, blending between tracks, delivery of keys, holding the last pose, and independence of
 * duplicates. The fixture writes the two-bone model to a temporary file, loads it and records what
 * the object's callback reports, so tests start a set, advance time with UpdateTransform and then
 * look at the tracks and the record. The closing test draws the same model through a null device
 * and reads the draw log.
 */
#include "device/d3d_object.h"

#include "platform/xfile_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 0.25 s is 7.5 thirtieths: seven whole steps, then the remaining 0.25 - 7/30 = 0.0167 s. A time
// shorter than one step, such as 0.02 s, is a single step of its own length.
TEST(AnimationSteps, WholeThirtiethsThenTheRest) {
    const std::vector<double> quarter = AnimationSteps(0.25);
    ASSERT_EQ(quarter.size(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(quarter[i], 1.0 / 30);
    EXPECT_NEAR(quarter[7], 0.25 - 7.0 / 30, 1e-12);
    EXPECT_NEAR(quarter[7], 0.0167, 1e-4);
    EXPECT_EQ(AnimationSteps(0.02), std::vector<double>{0.02});
}

// One callback call as it was received. A null key is stored as end = true with kind and value 0,
// so end must be looked at before the other two.
struct Seen {
    std::string set;
    uint32_t kind;
    uint32_t value;
    bool end;
};

class Animated : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + test->test_suite_name() + "." + test->name() + ".x";
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // Create opens the file.
        std::ofstream(path_, std::ios::binary) << kTwoBoneModel;
        ASSERT_EQ(D3DObject::Create(&object_, path_.c_str(), D3DXMESH_SYSTEMMEM), S_OK);
        // The lambda captures nothing and reaches the record through its user argument, so
        // user_data must be set before time is advanced.
        object_->callback = [](D3DObject*, const char* set, const D3DAnimationKey* key, void* user) {
            static_cast<std::vector<Seen>*>(user)->push_back(
                Seen{set, key ? key->kind : 0, key ? key->value : 0, key == nullptr});
        };
        object_->user_data = &seen_;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, when object_ may still
        // be null.
        if (object_) object_->Release();
        std::remove(path_.c_str());
    }
    D3DXTRACK_DESC track(UINT i) {
        D3DXTRACK_DESC d{};
        object_->controller->GetTrackDesc(i, &d);
        return d;
    }
    std::string path_;
    D3DObject* object_ = nullptr;
    std::vector<Seen> seen_;
};

TEST_F(Animated, SetsAreFoundByNameAndTheFirstStartsAtOnce) {
    EXPECT_EQ(object_->set_count, 2);
    EXPECT_EQ(object_->FindAnimationSet("WALK"), 0);
    EXPECT_EQ(object_->FindAnimationSet("idle"), 1);
    EXPECT_EQ(object_->FindAnimationSet("Run"), -1);
    // Index -1 asks for the current set, which gives 0 while none has started; an index past the
    // last set gives -1.
    EXPECT_EQ(object_->GetAnimationPeriod(-1), 0.0);
    EXPECT_EQ(object_->GetAnimationPeriod(1), 0.5);
    EXPECT_EQ(object_->GetAnimationPeriod(5), -1.0);

    ASSERT_EQ(object_->SetAnimation(0, 0.5), S_OK);  // no set before: no blend
    EXPECT_EQ(object_->current_track, 1);
    EXPECT_TRUE(track(1).Enable);
    EXPECT_EQ(track(1).Weight, 1.0f);
    EXPECT_FALSE(track(0).Enable);
    EXPECT_EQ(object_->GetAnimationPeriod(-1), 1.0);

    // A blend of 5 s into a set of 0.5 s lasts 0.5 s.
    ASSERT_EQ(object_->SetAnimation(1, 5.0), S_OK);
    // The new set takes the other track, leaving the old one on track 1 to fade out.
    EXPECT_EQ(object_->current_track, 0);
    object_->UpdateTransform(0.25);
    // 0.25 s into a blend of 0.5 s both weights are one half, and the outgoing track stands still
    // at speed 0.
    EXPECT_NEAR(track(0).Weight, 0.5f, 1e-4f);
    EXPECT_NEAR(track(1).Weight, 0.5f, 1e-4f);
    EXPECT_EQ(track(1).Speed, 0.0f);
    object_->UpdateTransform(0.3);
    // 0.25 + 0.3 = 0.55 s is past the end of the blend, so the old track is switched off and the
    // new one has full weight.
    EXPECT_FALSE(track(1).Enable);
    EXPECT_NEAR(track(0).Weight, 1.0f, 1e-6f);
    EXPECT_TRUE(FAILED(object_->SetAnimation(7, 0)));
}

TEST_F(Animated, KeysReachTheOwnerAndModeOneHoldsTheLastPose) {
    ASSERT_EQ(object_->SetAnimation(0, 0), S_OK);
    // Thirty steps of 1/30 s add up to the one-second period of the set, which brings its keys and
    // then the null key for the end.
    for (int i = 0; i < 30; ++i) object_->UpdateTransform(1.0 / 30);
    // Without a sound device the kind-0 key goes to the owner too.
    ASSERT_GE(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].value, 7u);
    EXPECT_EQ(seen_[1].kind, 3u);
    EXPECT_EQ(seen_[1].value, 42u);
    EXPECT_TRUE(seen_[2].end);
    EXPECT_EQ(seen_[2].set, "Walk");
    const UINT t = static_cast<UINT>(object_->current_track);
    // The held track is disabled with its position at the period, 1.0, and no longer counts as
    // active.
    EXPECT_FALSE(track(t).Enable);
    EXPECT_EQ(track(t).Position, 1.0);
    EXPECT_EQ(object_->track_active[t], 0);
    const size_t after_hold = seen_.size();
    // Another 40 steps, more than a whole period, must add no calls: a held set does not start
    // over and send its keys again.
    for (int i = 0; i < 40; ++i) object_->UpdateTransform(1.0 / 30);
    EXPECT_EQ(seen_.size(), after_hold);
}

TEST_F(Animated, ADuplicateStaysStillUntilItsOwnSetStarts) {
    ASSERT_EQ(object_->SetAnimation(0, 0), S_OK);
    object_->UpdateTransform(0.25);
    D3DObject* copy = object_->Duplicate();
    ASSERT_NE(copy, nullptr);
    auto* bone = D3DXFrameFind(copy->root, "Bone1");
    const D3DXMATRIX before = bone->TransformationMatrix;
    // The source is a quarter second into its set, but the copy has none running, so time passing
    // leaves its bone where it was.
    copy->UpdateTransform(0.25);
    EXPECT_EQ(bone->TransformationMatrix, before);
    ASSERT_EQ(copy->SetAnimation(0, 0), S_OK);
    copy->UpdateTransform(0.5);
    EXPECT_NEAR(bone->TransformationMatrix.m[3][1], 1.5f, 1e-4f);
    // The source's frames are its own.
    EXPECT_NE(D3DXFrameFind(object_->root, "Bone1"), bone);
    auto* mesh = static_cast<D3DMesh*>(copy->root->pMeshContainer);
    EXPECT_EQ(mesh->material_names[0], "skin");
    // The bone pointers must lead to the copy's own frames; pointers into the source would follow
    // the source's pose and dangle once it was released.
    EXPECT_EQ(mesh->bone_matrices[0], &static_cast<D3DFrame*>(bone)->combined);
    copy->Release();
}

}  // namespace

#include "engine/graphic_services.h"
#include "platform/d3d9/d3d9_backend.h"

#include <cstring>

namespace {

TEST(D3DObjectRender, SkinnedSubsetsDrawWithTheirMaterialsAndAlpha) {
    platform::d3d9::null_backend_t* backend = nullptr;
    IDirect3DDevice9* device = platform::d3d9::create_null_device(64, 64, &backend);
    D3DApplication& app = dunvel::graphic_services::d3d();
    IDirect3DDevice9* saved = app.device;
    // The application's device is swapped for the null one before the model is loaded and put back
    // at the end, after the object is released, so that later tests find the former device.
    app.device = device;
    const std::string path = ::testing::TempDir() + "render_model.x";
    std::ofstream(path, std::ios::binary) << kTwoBoneModel;
    D3DObject* object = nullptr;
    ASSERT_EQ(D3DObject::Create(&object, path.c_str(), D3DXMESH_MANAGED), S_OK);
    ASSERT_EQ(object->SetAnimation(0, 0), S_OK);
    object->UpdateTransform(0.5);
    ASSERT_TRUE(SetFrameAlpha(object->root, 128));
    // Only entries added after this count belong to Render: one for each of the two material
    // subsets.
    const size_t before = backend->log.size();
    ASSERT_EQ(object->Render(), S_OK);
    ASSERT_EQ(backend->log.size(), before + 2);
    const auto& quad = backend->log[before];
    const auto& triangle = backend->log[before + 1];
    EXPECT_EQ(quad.primitive_count, 2u);
    EXPECT_EQ(triangle.primitive_count, 1u);
    EXPECT_EQ(quad.state->material.Diffuse.r, 1.0f);
    EXPECT_EQ(triangle.state->material.Diffuse.r, 0.5f);
    // Skinned: drawn in world space, the vertex colours carrying the alpha.
    ASSERT_EQ(quad.stride, 36u);
    D3DCOLOR colour;
    // The colour is read at byte 24 of the first 36-byte vertex. Alpha 128 is 0x80, over white.
    std::memcpy(&colour, quad.vertices.data() + 24, 4);
    EXPECT_EQ(colour, 0x80FFFFFFu);
    object->Release();
    app.device = saved;
    device->Release();
    std::remove(path.c_str());
}

}  // namespace
