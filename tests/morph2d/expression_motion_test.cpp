/*
 * Checks how expression motions change a model's parameters. A test fills an expression_file,
 * load() writes it as JSON text and parses that back, and the result runs either for a single
 * update in a queue of its own or frame by frame in the fixture's manager. The fixture keeps the
 * loaded expressions until TearDown, so they outlive the queue or manager that plays them.
 */
#include "motion_support.h"

#include "morph2d/framework/morph_expression_motion.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::size_of;

class ExpressionMotionTest : public morph2d_test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // ExprB's top of 4 is what the clamping case runs into, and ExprC reaches below zero so
        // that an overwrite can start from a negative value. ExprA has to hold 8 unclamped for the
        // crossing test.
        make_model({{"ExprA"}, {"ExprB", 0, 4, 1}, {"ExprC", -1, 1, 0}}, {"ExprPart"});
        manager = MorphNew<MorphMotionManager>();
    }
    void TearDown() override {
        // The manager goes before the expressions, since its entries may still refer to them.
        MorphDelete(manager);
        for (MorphExpressionMotion* e : expressions) MorphDelete(e);
        ModelFixture::TearDown();
    }
    MorphExpressionMotion* load(const mdl3w::expression_file& file) {
        const std::string text = mdl3w::to_json(file);
        MorphExpressionMotion* expression = MorphExpressionMotion::Create(bytes_of(text), size_of(text));
        EXPECT_NE(expression, nullptr) << text;
        if (expression) expressions.push_back(expression);
        return expression;
    }
    // Starts the expression and applies it once, at full weight unless its
    // fade-in says otherwise.
    void apply_once(MorphExpressionMotion* expression) {
        MorphMotionQueueManager queue;
        // The entry starts within this one update, so no fade-in time has passed yet: a fade-in of
        // 0 gives full weight, a positive one weight 0.
        queue.StartMotion(expression, false, 0);
        queue.UpdateEntries(model, 1.0f);
    }

    MorphMotionManager* manager = nullptr;
    std::vector<MorphExpressionMotion*> expressions;
};

TEST_F(ExpressionMotionTest, FadeTimesDefaultToOneSecondAndAreTakenUnchecked) {
    mdl3w::expression_file file;
    MorphExpressionMotion* plain = load(file);
    EXPECT_EQ(plain->GetFadeInTime(), 1.0f);
    EXPECT_EQ(plain->GetFadeOutTime(), 1.0f);
    EXPECT_EQ(plain->GetDuration(), -1.0f);
    // Neither a negative nor a zero time is replaced by the default of 1.
    file.fade_in = -0.5f;
    file.fade_out = 0.0f;
    MorphExpressionMotion* odd = load(file);
    EXPECT_EQ(odd->GetFadeInTime(), -0.5f);
    EXPECT_EQ(odd->GetFadeOutTime(), 0.0f);
}

TEST_F(ExpressionMotionTest, BlendsAddMultiplyAndOverwriteByTheirExactNames) {
    struct Case {
        std::optional<std::string> blend;
        float value, expected;  // ExprB starts at 1 (range 0 to 4)
    };
    // A missing or unknown name adds, and case counts: "multiply" gives 1 + 3 = 4 where "Multiply"
    // gives 1 x 3 = 3. Adding 9 would give 10 and stops at ExprB's maximum of 4.
    const Case cases[] = {
        {std::nullopt, 0.5f, 1.5f}, {"Add", 0.5f, 1.5f},       {"Multiply", 3.0f, 3.0f}, {"Overwrite", 2.5f, 2.5f},
        {"multiply", 3.0f, 4.0f},   {"Subtract", 0.5f, 1.5f},  {"Add", 9.0f, 4.0f},       // clamped
        {"Multiply", 1.0f, 1.0f},   {"Add", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        set("ExprB", 1.0f);
        mdl3w::expression_file file;
        // With the default fade-in of one second the single update would have weight 0 and change
        // nothing.
        file.fade_in = 0.0f;
        file.parameters = {{"ExprB", c.value, c.blend}};
        apply_once(load(file));
        EXPECT_NEAR(value("ExprB"), c.expected, 1e-6f) << (c.blend ? *c.blend : "(none)") << " " << c.value;
    }
}

TEST_F(ExpressionMotionTest, WeightScalesEachBlend) {
    // Fade-in 2 s, applied 1 s after its start: weight 0.5.
    mdl3w::expression_file file;
    file.fade_in = 2.0f;
    file.parameters = {{"ExprA", 4.0f, "Add"}, {"ExprB", 3.0f, "Multiply"}, {"ExprC", 1.0f, "Overwrite"}};
    MorphExpressionMotion* expression = load(file);
    manager->StartMotion(expression, false, 0);
    set("ExprA", 1.0f);
    set("ExprB", 1.0f);
    set("ExprC", -0.5f);
    manager->Advance(model, 1.0f);  // starts: weight 0
    EXPECT_EQ(value("ExprA"), 1.0f);
    manager->Advance(model, 1.0f);
    EXPECT_NEAR(value("ExprA"), 3.0f, 1e-6f);   // 1 + 4 x 0.5
    EXPECT_NEAR(value("ExprB"), 2.0f, 1e-6f);   // 1 x (1 + 2 x 0.5)
    EXPECT_NEAR(value("ExprC"), 0.25f, 1e-6f);  // -0.5 x 0.5 + 1 x 0.5
}

TEST_F(ExpressionMotionTest, NegativeFadeInLeavesTheModelAlone) {
    mdl3w::expression_file file;
    file.fade_in = -1.0f;
    file.parameters = {{"ExprA", 4.0f, "Overwrite"}};
    MorphExpressionMotion* expression = load(file);
    manager->StartMotion(expression, false, 0);
    // The steps add up to 2.5 s, and an overwrite with 4 would show in ExprA at any weight above
    // 0.
    for (int i = 0; i < 5; ++i) manager->Advance(model, 0.5f);
    EXPECT_EQ(value("ExprA"), 0.0f);
}

TEST_F(ExpressionMotionTest, CrossingExpressionsApplyInStartOrder) {
    mdl3w::expression_file older_file;
    older_file.fade_in = 0.0f;
    older_file.fade_out = 1.0f;
    older_file.parameters = {{"ExprA", 4.0f, "Overwrite"}};
    mdl3w::expression_file newer_file;
    newer_file.fade_in = 0.0f;
    newer_file.parameters = {{"ExprA", 2.0f, "Multiply"}};
    MorphExpressionMotion* older = load(older_file);
    MorphExpressionMotion* newer = load(newer_file);

    // The model's values are reset before every frame, as a frame does.
    const auto frame = [&](float step) {
        set("ExprA", 0.0f);
        manager->Advance(model, step);
        return value("ExprA");
    };
    manager->StartMotion(older, false, 0);
    EXPECT_EQ(frame(0.1f), 4.0f);
    // Starting the newer expression sends the older one into its 1 s fade-out, counted from the
    // next frame at 0.2 s. Applied the other way round, that frame would give 0 x 2 overwritten by
    // 4, so 4 instead of 8.
    manager->StartMotion(newer, false, 0);
    EXPECT_EQ(frame(0.1f), 8.0f) << "the newer one multiplies what the older one left";  // older ends at 1.2
    EXPECT_NEAR(frame(0.5f), 4.0f, 1e-5f) << "the older one at half weight: 2, doubled";
    // At 1.3 s only the multiply is left, and it doubles the reset value of 0.
    EXPECT_EQ(frame(0.6f), 0.0f);  // the older one is gone
    EXPECT_EQ(manager->GetEntryCount(), 1);
}

TEST_F(ExpressionMotionTest, UnreadableFileGivesNoExpression) {
    // The text breaks off where the value of "Id" should follow. Create is called directly because
    // load() counts a null result as a failure.
    const std::string broken = "{\"Parameters\": [{\"Id\": ";
    EXPECT_EQ(MorphExpressionMotion::Create(bytes_of(broken), size_of(broken)), nullptr);
}

}  // namespace
