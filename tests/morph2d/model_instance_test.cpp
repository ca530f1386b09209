/*
 * Builds mdls with the mdl3w writer, revives them, sets models up in memory the caller provides,
 * and checks the outcome through the public mph functions and through the model_header behind the
 * handle. Where success is expected, revived_model does the revive and the set-up; the argument
 * test makes those calls itself so that it can break one argument at a time. Core messages gather
 * in a log that take_log hands over and empties, so each check of it covers what was logged since
 * the last one and has to follow the calls it judges.
 */
#include "core_support.h"

#include "morph2d/core/model_instance.h"

#include <array>
#include <functional>

namespace {

using morph2d_test::aligned_block;
using morph2d_test::CoreTest;
using morph2d_test::revived_model;

// The handle is the address of the caller's block and model_header lies at its start, so a cast
// reaches fields the public functions do not show. This holds only while the header stays first in
// the block; InitialisationChecksItsArguments checks that the handle equals the block address.
const morph2d::core::model_header& header(const mphModel* model) {
    return *reinterpret_cast<const morph2d::core::model_header*>(model);
}

// The one keyform binding has no parameter bindings, so a single draw order is enough for the
// part. The log is read after the loop, so a message from any of the four versions fails the test.
TEST_F(CoreTest, AModelWithoutArtMeshesInitialises) {
    mdl3w::model m;
    m.keyform_bindings = {{}};
    mdl3w::part p;
    p.id = "Only";
    p.draw_orders = {500};
    m.parts = {p};
    for (int version = 1; version <= 4; ++version) {
        revived_model revived(mdl3w::write(m, version, false).bytes);
        ASSERT_NE(revived.model, nullptr) << version;
        EXPECT_EQ(mphGetDrawableCount(revived.model), 0);
        EXPECT_EQ(mphGetPartCount(revived.model), 1);
        EXPECT_STREQ(mphGetPartIds(revived.model)[0], "Only");
        mphUpdateModel(revived.model);
    }
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, KeyformBindingCapacityIsTwoToTheirParameterBindings) {
    mdl3w::model m = mdl3w::sample_model();
    m.parameters[1].bindings.push_back({0, 0.5f});  // parameter binding 2
    // Bindings of 0, 1, 2 and 3 parameter bindings.
    m.keyform_bindings = {{}, {0}, {0, 1}, {0, 1, 2}};
    m.meshes[0].binding = 3;
    // The mesh now hangs on three parameter bindings and needs a keyform for each combination of
    // their keys. Copies of the first one fill the list to 12, since only slot counts are checked
    // here, not blended values.
    m.meshes[0].keyforms.resize(12, m.meshes[0].keyforms[0]);
    revived_model revived(mdl3w::write(m, 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    const auto& h = header(revived.model);
    // A value lies between at most two neighbouring keys, so each parameter binding doubles the
    // keyforms that can take part: three give 2 x 2 x 2 = 8 slots, none gives 1.
    const int expected[] = {1, 2, 4, 8};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(h.keyform_bindings[b].capacity, expected[b]) << b;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h.keyform_bindings[b].keyform_indices) % 16, 0u);
    }
    // Art meshes use bindings 3, 2, 0: slots 8, 4, 1.
    EXPECT_EQ(h.mesh_set.total, 13);
    // A start is the sum of the slots before it: 8 + 4 = 12 for the third mesh, whose own single
    // slot makes the total 13.
    EXPECT_EQ(h.mesh_set.starts[2], 12);
    EXPECT_EQ(h.part_set.total, 1 + 2);
}

TEST_F(CoreTest, SetUpFollowsTheMdl) {
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphModel* model = revived.model;
    const auto& h = header(model);
    EXPECT_EQ(h.first_update, 0);  // set-up ends with an update
    EXPECT_EQ(h.orientation, 0);
    // A hidden part starts transparent.
    EXPECT_EQ(mphGetPartOpacities(model)[0], 1.0f);
    EXPECT_EQ(mphGetPartOpacities(model)[1], 0.0f);
    EXPECT_EQ(mphGetParameterCount(model), 3);
    EXPECT_STREQ(mphGetParameterIds(model)[2], "ParamShape");
    EXPECT_EQ(mphGetParameterValues(model)[1], 1.0f);
    EXPECT_EQ(mphGetParameterDefaultValues(model)[1], 1.0f);
    EXPECT_EQ(mphGetParameterMinimumValues(model)[0], -30.0f);
    // The range is maximum less minimum, so with the minimum at -30 the maximum is 30: 30 - (-30)
    // = 60.
    EXPECT_EQ(h.parameters[0].range, 60.0f);
    // A value this near a key counts as lying on it, and one further beyond the end keys is out of
    // range.
    EXPECT_EQ(h.parameters[0].tolerance, 0.1f);
    EXPECT_EQ(h.parameters[2].type, 1);
    EXPECT_EQ(h.parameters[2].shape_binding_count, 1);
    EXPECT_EQ(h.parameter_types[2], 1);
    EXPECT_STREQ(mphGetDrawableIds(model)[1], "MeshHair");
    EXPECT_EQ(mphGetDrawableConstantFlags(model)[1], 0x05);
    EXPECT_EQ(mphGetDrawableTextureIndices(model)[1], 1);
    EXPECT_EQ(mphGetDrawableParentPartIndices(model)[1], 1);
    EXPECT_EQ(mphGetDrawableVertexCounts(model)[1], 4);
    EXPECT_EQ(mphGetDrawableIndexCounts(model)[1], 6);
    // Warp and rotation records name their deformers; the warp's grid block is aligned.
    EXPECT_EQ(h.warps[0].deformer, 0);
    EXPECT_EQ(h.warps[0].grid_count, 12);
    EXPECT_EQ(h.warps[0].quad, 1);
    // Rotations are numbered apart from the deformers as a whole: the warp is deformer 0, so
    // rotation 0 is deformer 1. The index into one list must not be used for the other.
    EXPECT_EQ(h.rotations[0].deformer, 1);
    EXPECT_EQ(h.rotations[0].base_angle, 15.0f);
    EXPECT_EQ(h.deformers[1].operations, morph2d::core::rotation_operations);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.warp_positions[0]) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mphGetDrawableVertexPositions(model)[2]) % 16, 0u);
    // Draw order groups and glues.
    EXPECT_EQ(h.groups[0].object_count, 3);
    EXPECT_EQ(h.groups[0].objects[1].opens, 1);
    // Both ends count: a group whose draw orders run from 0 to 1000 has 1001 of them.
    EXPECT_EQ(h.groups[1].range, 1001);
    // Counts entries, not pairs. Glue joins vertices two by two with a weight for each, so 2
    // stands for one pair and weights[1] belongs to its second vertex.
    EXPECT_EQ(h.glues[0].info_count, 2);
    EXPECT_EQ(h.glues[0].weights[1], 0.5f);
    EXPECT_EQ(h.mesh_shapes[0].binding_count, 2);
    EXPECT_EQ(h.mesh_shapes[0].bindings[1].constraint_count, 1);
    // The constraint holds the address of the parameter record itself, not an index or a copy, so
    // it sees the record as updates change it.
    EXPECT_EQ(h.constraints[0].parameter, &h.parameters[1]);

    // The outputs start at 0, which none of the expected values is, so an output left unwritten
    // fails its check.
    float size[2] = {}, origin[2] = {}, ppu = 0;
    mphReadCanvasInfo(model, size, origin, &ppu);
    EXPECT_EQ(size[0], 200.0f);
    EXPECT_EQ(size[1], 300.0f);
    EXPECT_EQ(origin[0], 50.0f);
    EXPECT_EQ(origin[1], 60.0f);
    EXPECT_EQ(ppu, 100.0f);
    mphResetDrawableDynamicFlags(model);
    // The reset is kept as a request in the header. Flags read after the next mphUpdateModel then
    // report the changes of that update alone.
    EXPECT_EQ(h.reset_request, 1);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, ColoursStartWhiteAndBlackBeforeVersion4) {
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 3, false).bytes);
    ASSERT_NE(revived.model, nullptr);
    mphUpdateModel(revived.model);
    for (int a = 0; a < 3; ++a) {
        // Colours lie in one array of four floats per drawable, so drawable 2 starts at float 8.
        // White leaves a colour as it is when multiplied, and black does so when screened.
        const float* multiply = mphGetDrawableMultiplyColors(revived.model) + 4 * a;
        const float* screen = mphGetDrawableScreenColors(revived.model) + 4 * a;
        EXPECT_EQ(std::vector<float>(multiply, multiply + 4), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(std::vector<float>(screen, screen + 4), (std::vector<float>{0, 0, 0, 1}));
    }
    // The same sample written as version 4 gives type 1 here, as SetUpFollowsTheMdl checks;
    // written as version 3, the parameter falls back to 0.
    EXPECT_EQ(header(revived.model).parameter_types[2], 0);
}

TEST_F(CoreTest, InitialisationChecksItsArguments) {
    aligned_block image(mdl3w::write(mdl3w::sample_model(), 4, false).bytes);
    mphMdl* mdl = mphReviveMdlInPlace(image.data, image.size32());
    ASSERT_NE(mdl, nullptr);
    const uint32_t size = mphGetSizeofModel(mdl);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(size % 16, 0u);
    // The 16 spare bytes serve twice: the misaligned call at data + 8 still has size bytes inside
    // the block, and later they show any write past the model's end.
    aligned_block block(size + 16, 16);
    EXPECT_EQ(mphInitializeModelInPlace(mdl, block.data, size - 1), nullptr);
    EXPECT_EQ(mphInitializeModelInPlace(nullptr, block.data, size), nullptr);
    EXPECT_EQ(mphInitializeModelInPlace(mdl, nullptr, size), nullptr);
    EXPECT_EQ(mphInitializeModelInPlace(mdl, block.data + 8, size), nullptr);
    EXPECT_EQ(mphGetSizeofModel(nullptr), 0u);
    // Not a revived image. A heap block could reuse the address of an image
    // that an earlier test revived and freed, which the Core cannot tell
    // from a live one; no image lives on the stack.
    alignas(64) uint8_t not_an_image[64] = {};
    EXPECT_EQ(mphGetSizeofModel(reinterpret_cast<const mphMdl*>(not_an_image)), 0u);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "[MPH] [E]mphInitializeModelInPlace: \"size\" is invalid\n",
                              "[MPH] [E]mphInitializeModelInPlace: \"mdl\" is invalid.\n",
                              "[MPH] [E]mphInitializeModelInPlace: \"address\" is null.\n",
                              "[MPH] [E]mphInitializeModelInPlace: \"address\" alignment is invalid.\n",
                              "[MPH] [E]mphGetSizeofModel: \"mdl\" is invalid.\n",
                              "[MPH] [E]mphGetSizeofModel: \"mdl\" is invalid.\n",
                          }));
    // The exact size works, and the model uses no byte beyond it.
    std::memset(block.data, 0xA5, size + 16);
    // The block is full of 0xA5 by now, so set-up cannot lean on zeroed memory. Success here also
    // shows that the refused calls above left the mdl usable.
    EXPECT_EQ(mphInitializeModelInPlace(mdl, block.data, size), reinterpret_cast<mphModel*>(block.data));
    for (uint32_t i = size; i < size + 16; ++i) EXPECT_EQ(block.data[i], 0xA5) << i;
    EXPECT_TRUE(take_log().empty());
}

TEST_F(CoreTest, EveryAccessorNamesItselfForANullModel) {
    // Each entry pairs the name expected in the message with a call that tells whether the failure
    // value came back: -1 where the function returns one count, nullptr where it returns an array.
    // The mask, vertex and index counts are arrays with an entry per drawable, so they belong to
    // the second kind.
    const std::vector<std::pair<const char*, std::function<bool()>>> accessors = {
        {"mphGetParameterCount", [] { return mphGetParameterCount(nullptr) == -1; }},
        {"mphGetParameterIds", [] { return mphGetParameterIds(nullptr) == nullptr; }},
        {"mphGetParameterMinimumValues", [] { return mphGetParameterMinimumValues(nullptr) == nullptr; }},
        {"mphGetParameterMaximumValues", [] { return mphGetParameterMaximumValues(nullptr) == nullptr; }},
        {"mphGetParameterDefaultValues", [] { return mphGetParameterDefaultValues(nullptr) == nullptr; }},
        {"mphGetParameterValues", [] { return mphGetParameterValues(nullptr) == nullptr; }},
        {"mphGetPartCount", [] { return mphGetPartCount(nullptr) == -1; }},
        {"mphGetPartIds", [] { return mphGetPartIds(nullptr) == nullptr; }},
        {"mphGetPartOpacities", [] { return mphGetPartOpacities(nullptr) == nullptr; }},
        {"mphGetDrawableCount", [] { return mphGetDrawableCount(nullptr) == -1; }},
        {"mphGetDrawableIds", [] { return mphGetDrawableIds(nullptr) == nullptr; }},
        {"mphGetDrawableConstantFlags", [] { return mphGetDrawableConstantFlags(nullptr) == nullptr; }},
        {"mphGetDrawableDynamicFlags", [] { return mphGetDrawableDynamicFlags(nullptr) == nullptr; }},
        {"mphGetDrawableTextureIndices", [] { return mphGetDrawableTextureIndices(nullptr) == nullptr; }},
        {"mphGetDrawableRenderOrders", [] { return mphGetDrawableRenderOrders(nullptr) == nullptr; }},
        {"mphGetDrawableOpacities", [] { return mphGetDrawableOpacities(nullptr) == nullptr; }},
        {"mphGetDrawableMaskCounts", [] { return mphGetDrawableMaskCounts(nullptr) == nullptr; }},
        {"mphGetDrawableMasks", [] { return mphGetDrawableMasks(nullptr) == nullptr; }},
        {"mphGetDrawableVertexCounts", [] { return mphGetDrawableVertexCounts(nullptr) == nullptr; }},
        {"mphGetDrawableVertexPositions", [] { return mphGetDrawableVertexPositions(nullptr) == nullptr; }},
        {"mphGetDrawableVertexUvs", [] { return mphGetDrawableVertexUvs(nullptr) == nullptr; }},
        {"mphGetDrawableIndexCounts", [] { return mphGetDrawableIndexCounts(nullptr) == nullptr; }},
        {"mphGetDrawableIndices", [] { return mphGetDrawableIndices(nullptr) == nullptr; }},
        {"mphGetDrawableMultiplyColors", [] { return mphGetDrawableMultiplyColors(nullptr) == nullptr; }},
        {"mphGetDrawableScreenColors", [] { return mphGetDrawableScreenColors(nullptr) == nullptr; }},
        {"mphGetDrawableParentPartIndices", [] { return mphGetDrawableParentPartIndices(nullptr) == nullptr; }},
    };
    for (const auto& [name, call] : accessors) {
        EXPECT_TRUE(call()) << name;
        // Taking the log inside the loop ties one message to one call; an accessor that logs
        // nothing, logs twice or gives another's name fails under its own name.
        EXPECT_EQ(take_log(), std::vector<std::string>{std::string("[MPH] [E]") + name + ": \"model\" is invalid.\n"});
    }
    float two[2], one;
    mphReadCanvasInfo(nullptr, two, two, &one);
    mphUpdateModel(nullptr);
    mphResetDrawableDynamicFlags(nullptr);
    revived_model revived(mdl3w::write(mdl3w::sample_model(), 1, false).bytes);
    // A valid model gets past the first check, so each call reaches the one output that is null.
    mphReadCanvasInfo(revived.model, nullptr, two, &one);
    mphReadCanvasInfo(revived.model, two, nullptr, &one);
    mphReadCanvasInfo(revived.model, two, two, nullptr);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "[MPH] [E]mphReadCanvasInfo: \"model\" is invalid.\n",
                              "[MPH] [E]mphUpdateModel: \"model\" is invalid.\n",
                              "[MPH] [E]mphResetDrawableDynamicFlags: \"model\" is invalid.\n",
                              "[MPH] [E]mphReadCanvasInfo: \"outSizeInPixels\" is null.\n",
                              "[MPH] [E]mphReadCanvasInfo: \"outOriginInPixels\" is null.\n",
                              "[MPH] [E]mphReadCanvasInfo: \"outPixelsPerUnit\" is null.\n",
                          }));
}

}  // namespace
