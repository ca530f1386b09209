/*
 * Checks MorphPose on a pose of two part groups, passed to it as JSON. A parameter with the same
 * id as a part asks for that part; Step reads these parameters and moves the part opacities, and a
 * linked part follows the part that names it. The first Step sets the starting state and
 * overwrites the parameters, so the tests make it before they raise or lower one.
 */
#include "motion_support.h"

#include "morph2d/framework/morph_pose.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::size_of;

class PoseTest : public morph2d_test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        std::vector<morph2d_test::parameter_spec> parameters;
        for (const char* p : {"PoseA1", "PoseA2", "PoseA3", "PoseB1", "PoseB2"}) parameters.push_back({p, 0, 1, 0});
        make_model(parameters, {"PoseRoot", "PoseA1", "PoseA2", "PoseA3", "PoseB1", "PoseB2", "PoseLink"});
    }
    void TearDown() override {
        MorphPose::Delete(pose);
        ModelFixture::TearDown();
    }
    // Group A with a link on its first part, group B plain.
    MorphPose* load(std::optional<float> fade_in = std::nullopt) {
        mdl3w::pose_file file;
        file.fade_in = fade_in;
        file.groups = {{{"PoseA1", std::vector<std::string>{"PoseLink"}}, {"PoseA2", {}}, {"PoseA3", {}}},
                       {{"PoseB1", {}}, {"PoseB2", {}}}};
        const std::string text = mdl3w::to_json(file);
        MorphPose::Delete(pose);
        pose = MorphPose::Create(bytes_of(text), size_of(text));
        EXPECT_NE(pose, nullptr) << text;
        return pose;
    }

    MorphPose* pose = nullptr;
};

TEST_F(PoseTest, FirstStepShowsTheFirstPartOfEachGroup) {
    load();
    set("PoseA2", 1.0f);  // what the model held before is replaced
    pose->Step(model, 0.0f);
    struct Case {
        const char* part;
        float opacity;
    };
    const Case cases[] = {{"PoseA1", 1}, {"PoseA2", 0}, {"PoseA3", 0}, {"PoseB1", 1}, {"PoseB2", 0}, {"PoseLink", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(part_opacity(c.part), c.opacity) << c.part;
        // PoseLink is a part without a parameter, so it has only an opacity to compare.
        if (std::string(c.part) != "PoseLink") {
            EXPECT_EQ(value(c.part), c.opacity) << c.part;
        }
    }
    EXPECT_EQ(pose->GetGroupCount(), 2);
}

TEST_F(PoseTest, RaisedPartFadesInWhileTheShownOneFadesOutWithinTheLimit) {
    load();
    pose->Step(model, 0.0f);
    set("PoseA1", 0.0f);
    set("PoseA2", 1.0f);
    // Fade time 0.5 s, steps of 0.1 s: the new part gains 0.2 a step; the
    // old one keeps (1 - old) (1 - new) at 0.15, as computed by hand.
    const float front[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    // With the new part at 0.2 the old one is 1 - 0.15 / 0.8 = 0.8125, and at 0.8 it is 1 - 0.15 /
    // 0.2 = 0.25. At 1 the quotient would divide by zero; the old part is simply gone.
    const float back[] = {0.8125f, 0.75f, 0.625f, 0.25f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        pose->Step(model, 0.1f);
        EXPECT_NEAR(part_opacity("PoseA2"), front[i], 1e-5f) << "step " << i;
        EXPECT_NEAR(part_opacity("PoseA1"), back[i], 1e-5f) << "step " << i;
        EXPECT_EQ(part_opacity("PoseLink"), part_opacity("PoseA1")) << "step " << i;
        EXPECT_EQ(part_opacity("PoseA3"), 0.0f);
    }
}

TEST_F(PoseTest, EarlierCandidateWinsAndNoCandidateShowsTheFirstPart) {
    load();
    pose->Step(model, 0.0f);
    set("PoseA1", 0.0f);
    set("PoseA2", 1.0f);
    set("PoseA3", 1.0f);
    // One second in all, twice the default fade time, so the fade has ended.
    for (int i = 0; i < 10; ++i) pose->Step(model, 0.1f);
    EXPECT_EQ(part_opacity("PoseA2"), 1.0f);
    EXPECT_EQ(part_opacity("PoseA3"), 0.0f);

    set("PoseA2", 0.0f);
    set("PoseA3", 0.0f);
    set("PoseB1", 0.0f);
    pose->Step(model, 0.1f);
    // A1 was hidden and is back in full after one step of 0.1 s, where a fade would have reached
    // 0.2. The fallback does not fade.
    EXPECT_EQ(part_opacity("PoseA1"), 1.0f);
    EXPECT_EQ(part_opacity("PoseA2"), 0.0f);
    EXPECT_EQ(part_opacity("PoseB1"), 1.0f);
}

TEST_F(PoseTest, FadeTimeComesFromTheFileWithHalfASecondForAbsentOrNegative) {
    struct Case {
        std::optional<float> in_file;
        float expected;
    };
    const Case cases[] = {{std::nullopt, 0.5f}, {-1.0f, 0.5f}, {0.0f, 0.0f}, {2.0f, 2.0f}};
    // A time of 0 is kept as given and is not taken for a missing one.
    for (const Case& c : cases) EXPECT_EQ(load(c.in_file)->GetFadeTime(), c.expected);
}

TEST_F(PoseTest, NoFadeTimeShowsTheWantedPartAtOnceEvenWithoutTimePassing) {
    load(0.0f);
    pose->Step(model, 0.0f);
    set("PoseA1", 0.0f);
    set("PoseB2", 1.0f);
    set("PoseB1", 0.0f);
    // Both times are 0 here, so a plain delta / fade time would be 0 / 0. In group A nothing is
    // raised, which brings back its first part.
    pose->Step(model, 0.0f);
    EXPECT_EQ(part_opacity("PoseB2"), 1.0f);
    EXPECT_EQ(part_opacity("PoseB1"), 0.0f);
    EXPECT_EQ(part_opacity("PoseA1"), 1.0f);
}

TEST_F(PoseTest, UnreadableFileGivesNoPose) {
    const std::string broken = "{\"Groups\": [[{\"Id\": ";
    EXPECT_EQ(MorphPose::Create(bytes_of(broken), size_of(broken)), nullptr);
}

}  // namespace
