/*
 * Builds a small model in memory, writes it to an image, loads it through MorphMdl and checks what
 * MorphModel reports and changes. The fixture makes one mdl and one model per test and frees them
 * in reverse order, then checks that no allocator block is left. Tests reach parameters, parts and
 * drawables by index or through ids from the shared registry. Some results are compared with the
 * core arrays directly, to show that the wrapper writes through to them.
 */
#include "framework_support.h"

#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"

#include <string>

namespace {

using morph2d_test::test_allocator;

// The smallest model that covers the cases below: two parameters with different ranges, one part,
// and three meshes whose flags and masks differ. The numbers are chosen for the tests, for example
// 800 / 200 = 4 and 1200 / 200 = 6 units of canvas.
mdl3w::model small_model() {
    mdl3w::model m;
    m.canvas.flags = 1;
    m.canvas.pixels_per_unit = 200;
    m.canvas.width = 800;
    m.canvas.height = 1200;
    mdl3w::parameter a;
    a.id = "ModelTestParamA";
    a.minimum = -1, a.maximum = 1, a.default_value = 0;
    mdl3w::parameter b;
    b.id = "ModelTestParamB";
    b.minimum = 0, b.maximum = 10, b.default_value = 2;
    m.parameters = {a, b};
    m.keyform_bindings = {{}};
    mdl3w::part root;
    root.id = "ModelTestPart";
    root.draw_orders = {500};
    m.parts = {root};
    m.groups = {mdl3w::group{}};
    // The first mesh sets both blend bits on purpose: the drawable test expects additive to win
    // over multiplicative.
    const uint8_t flags[] = {0x03, 0x02, 0x0C};  // additive + multiplicative; multiplicative; two-sided, inverted
    for (int i = 0; i < 3; ++i) {
        mdl3w::mesh mesh;
        mesh.id = "ModelTestMesh" + std::to_string(i);
        mesh.parent_part = 0;
        mesh.flags = flags[i];
        mesh.texture = i;
        // Three vertices as x, y pairs; the uvs, the indices and the keyform positions must agree
        // on that number.
        mesh.uvs = {0, 0, 1, 0, 0, 1};
        mesh.indices = {0, 1, 2};
        mesh.keyforms = {mdl3w::mesh_keyform{1, 500, {0, 0, 1, 0, 0, 1}, {}}};
        if (i == 2) mesh.masks = {0};
        m.groups[0].objects.push_back({0, i, -1});
        // Kept in step with the objects added to the group, one slot for each mesh.
        m.groups[0].slots += 1;
        m.meshes.push_back(mesh);
    }
    return m;
}

class MorphModelTest : public morph2d_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Ids stay in the registry until Dispose: register every id these
        // tests use first, so that the blocks counted afterwards are the
        // models' own.
        for (const char* text : {"ModelTestParamA", "ModelTestParamB", "ModelTestPart", "ModelTestMesh0",
                                 "ModelTestMesh1", "ModelTestMesh2", "ModelTestMissing1", "ModelTestMissing2",
                                 "ModelTestMissingPart", "ModelTestElsewhere"}) {
            MorphFramework::GetIdRegistry()->GetId(text);
        }
        // Taken again after the ids are registered, so their blocks are not reported as leaks in
        // TearDown.
        live_at_start = test_allocator().live;
        // The image is local and gone when SetUp returns, so the tests also rely on the loaded mdl
        // not pointing into these bytes.
        const auto image = mdl3w::write(small_model(), 4, false);
        mdl = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
        ASSERT_NE(mdl, nullptr) << (morph2d_test::log_lines().empty() ? "" : morph2d_test::log_lines()[0]);
        model = mdl->CreateModel();
        ASSERT_NE(model, nullptr);
        registry = MorphFramework::GetIdRegistry();
    }
    // The model goes first because it was made by the mdl and is handed back to it. The count
    // comes after both and before the base class shuts down, so anything a test forgot to free
    // fails here.
    void TearDown() override {
        if (mdl) {
            mdl->DeleteModel(model);
            MorphMdl::Delete(mdl);
        }
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    // Looking up a new text registers it, and that block stays until Dispose. A test that needs
    // another id must add it to the list in SetUp, or the leak count fails.
    MorphId* id(const char* text) { return registry->GetId(text); }

    MorphMdl* mdl = nullptr;
    MorphModel* model = nullptr;
    MorphIdRegistry* registry = nullptr;
};

TEST_F(MorphModelTest, ParametersAreClampedAndBlendedByWeight) {
    const int32_t a = model->GetParameterIndex(id("ModelTestParamA"));
    ASSERT_EQ(a, 0);
    EXPECT_EQ(model->GetParameterValue(a), 0.0f);
    model->SetParameter(a, 5.0f);
    EXPECT_EQ(model->GetParameterValue(a), 1.0f);
    model->SetParameter(a, -0.5f);
    // The new value is clamped to 1 before blending. Blending the raw 5 would give 2.25, which
    // clamps to 1 instead of 0.25.
    model->SetParameter(a, 5.0f, 0.5f);  // (-0.5 + 1) / 2
    EXPECT_EQ(model->GetParameterValue(a), 0.25f);
    model->SetParameter(id("ModelTestParamB"), -3.0f);
    EXPECT_EQ(model->GetParameterValue(id("ModelTestParamB")), 0.0f);
    // Reads the core array itself: the clamped 0 has replaced the default of 2 there.
    EXPECT_EQ(mphGetParameterValues(model->GetCoreModel())[1], 0.0f);
}

TEST_F(MorphModelTest, UnknownIdsGetStandByIndexesThatAreNeverClamped) {
    const int32_t count = model->GetParameterCount();
    ASSERT_EQ(count, 2);
    const int32_t first = model->GetParameterIndex(id("ModelTestMissing1"));
    // Stand-by indexes follow the real ones: with two parameters the first unknown id gets 2 and
    // the next one 3. Asking again for the same id gives the same index.
    EXPECT_EQ(first, count);
    EXPECT_EQ(model->GetParameterIndex(id("ModelTestMissing1")), count);
    EXPECT_EQ(model->GetParameterIndex(id("ModelTestMissing2")), count + 1);
    model->SetParameter(first, 250.0f);
    EXPECT_EQ(model->GetParameterValue(first), 250.0f);
    // There is no range to clamp to, but the weight still applies: (250 + 50) / 2 = 150. A
    // stand-by value that was never set reads 0.
    model->SetParameter(first, 50.0f, 0.5f);
    EXPECT_EQ(model->GetParameterValue(first), 150.0f);
    EXPECT_EQ(model->GetParameterValue(id("ModelTestMissing2")), 0.0f);

    const int32_t part = model->GetPartIndex(id("ModelTestMissingPart"));
    EXPECT_EQ(part, 1);
    model->SetPartOpacity(part, 3.5f);
    EXPECT_EQ(model->GetPartOpacity(part), 3.5f);
    EXPECT_EQ(model->GetPartIndex(id("ModelTestPart")), 0);
    model->SetPartOpacity(0, 0.25f);
    EXPECT_EQ(mphGetPartOpacities(model->GetCoreModel())[0], 0.25f);
}

TEST_F(MorphModelTest, AddAndMultiplyWeighTheirChange) {
    MorphId* b = id("ModelTestParamB");
    model->SetParameter(b, 2.0f);
    // The weight scales the change, not the result: 2 + 0.3 x 0.5 = 2.15. For the product below, 2
    // x (1 + (2 - 1) x 0.5) = 3.
    model->AddToParameter(b, 0.3f, 0.5f);
    EXPECT_FLOAT_EQ(model->GetParameterValue(b), 2.15f);
    model->SetParameter(b, 2.0f);
    model->MultiplyParameter(b, 2.0f, 0.5f);
    EXPECT_EQ(model->GetParameterValue(b), 3.0f);
    model->AddToParameter(b, 100.0f);  // clamped like any set
    EXPECT_EQ(model->GetParameterValue(b), 10.0f);
}

TEST_F(MorphModelTest, SavedParametersRestoreExactlyAndKeepSurplusEntries) {
    // The literal 0 is an int, so it picks the index overload and is not taken as a null id. Exact
    // comparison is right below because the values are restored, not recalculated.
    model->SetParameter(0, 0.3f);
    model->SetParameter(1, 7.7f);
    model->SaveParameters();
    model->SetParameter(0, -1.0f);
    model->SetParameter(1, 0.0f);
    model->LoadParameters();
    EXPECT_EQ(model->GetParameterValue(0), 0.3f);
    EXPECT_EQ(model->GetParameterValue(1), 7.7f);

    // A model with one parameter saves into the front of a longer vector.
    mdl3w::model one = small_model();
    one.parameters.resize(1);
    const auto image = mdl3w::write(one, 4, false);
    MorphMdl* small = MorphMdl::Create(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), true);
    ASSERT_NE(small, nullptr);
    MorphModel* other = small->CreateModel();
    ASSERT_NE(other, nullptr);
    // Saves the untouched default of 0, which is what LoadParameters brings back over the 0.9.
    other->SaveParameters();
    EXPECT_EQ(other->GetSavedParameterCount(), 1);
    other->SetParameter(0, 0.9f);
    other->LoadParameters();
    EXPECT_EQ(other->GetParameterValue(0), 0.0f);
    // This second pair is unknown to the fixture, so it must be freed here or TearDown counts its
    // blocks.
    small->DeleteModel(other);
    MorphMdl::Delete(small);

    // A second save overwrites the first: the count stays 2 and does not grow to 4.
    model->SaveParameters();
    EXPECT_EQ(model->GetSavedParameterCount(), 2);
}

TEST_F(MorphModelTest, DrawablesAnswerFromTheCoreArrays) {
    ASSERT_EQ(model->GetDrawableCount(), 3);
    EXPECT_EQ(model->GetDrawableIndex(id("ModelTestMesh1")), 1);
    // Drawables have no stand-by entries: an id that names no drawable gives -1, unlike parameters
    // and parts.
    EXPECT_EQ(model->GetDrawableIndex(id("ModelTestParamA")), -1);  // an id of another set
    EXPECT_EQ(model->GetDrawableIndex(id("ModelTestElsewhere")), -1);
    EXPECT_EQ(model->GetDrawableBlendMode(0), MorphBlendMode_Additive);
    EXPECT_EQ(model->GetDrawableBlendMode(1), MorphBlendMode_Multiplicative);
    EXPECT_EQ(model->GetDrawableBlendMode(2), MorphBlendMode_Normal);
    EXPECT_TRUE(model->GetDrawableCulling(0));
    EXPECT_FALSE(model->GetDrawableCulling(2));
    EXPECT_FALSE(model->GetDrawableInvertedMask(1));
    EXPECT_TRUE(model->GetDrawableInvertedMask(2));
    EXPECT_EQ(model->GetDrawableTextureIndex(2), 2);
    EXPECT_EQ(model->GetDrawableVertexCount(1), 3);
    EXPECT_EQ(model->GetDrawableIndexCount(1), 3);
    EXPECT_EQ(model->GetDrawableMaskCounts()[2], 1);
    EXPECT_EQ(model->GetDrawableMasks()[2][0], 0);
    EXPECT_TRUE(model->IsUsingMasking());
    EXPECT_FLOAT_EQ(model->GetCanvasWidth(), 4.0f);
    EXPECT_FLOAT_EQ(model->GetCanvasHeight(), 6.0f);
    EXPECT_EQ(model->GetPixelsPerUnit(), 200.0f);
    // Multiplying by 1 and screening with 0 both leave a colour unchanged, so these are the
    // neutral defaults.
    const MorphTextureColor multiply = model->GetDrawableMultiplyColor(0);
    EXPECT_EQ(multiply.R, 1.0f);
    EXPECT_EQ(multiply.A, 1.0f);
    EXPECT_EQ(model->GetDrawableScreenColor(0).R, 0.0f);
    EXPECT_EQ(model->GetOpacity(), 1.0f);

    model->Update();
    // Flags of this frame survive the update for the renderer.
    EXPECT_TRUE(model->GetDrawableVisible(0));
    EXPECT_TRUE(model->GetDrawableVertexPositionsDidChange(0));
    EXPECT_EQ(model->GetDrawableOpacity(0), 1.0f);
    EXPECT_EQ(model->GetDrawableVertexPositions(0)[2], 1.0f);
    EXPECT_EQ(model->GetDrawableVertexUvs(0)[5], 1.0f);
    EXPECT_EQ(model->GetDrawableIndices(0)[2], 2);
}

TEST_F(MorphModelTest, AnInconsistentMdlIsRefusedWithNothingKept) {
    const auto& corruption = mdl3w::corruptions().front();
    mdl3w::image bad;
    ASSERT_TRUE(mdl3w::write_corrupted(corruption.name, 4, false, bad));
    // Drops earlier lines, so that the comparison below sees only what this load logs.
    take_log();
    // Taken after the image is written. The refused load may take blocks on the way but has to
    // return them all.
    const long live = test_allocator().live;
    EXPECT_EQ(MorphMdl::Create(bad.bytes.data(), static_cast<uint32_t>(bad.bytes.size()), true), nullptr);
    EXPECT_EQ(take_log(), (std::vector<std::string>{corruption.check_line, "[MPH][E]Inconsistent MDL3.\n"}));
    EXPECT_EQ(test_allocator().live, live);
    // Without the check the revival refuses it just the same.
    EXPECT_EQ(MorphMdl::Create(bad.bytes.data(), static_cast<uint32_t>(bad.bytes.size()), false), nullptr);
    EXPECT_EQ(test_allocator().live, live);
}

TEST_F(MorphModelTest, CoreDataComesFromAlignedBlocks) {
    // Each block has its own alignment: 64 bytes for the mdl and 16 for the model.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mdl->GetMdl()) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(model->GetCoreModel()) % 16, 0u);
}

}  // namespace
