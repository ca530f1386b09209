/*
 * Checks MorphPhysics from the outside: a small rig is built as mdl3w structures, turned into
 * JSON, read by MorphPhysics::Create and stepped against the fixture's model. Step takes its input
 * from PhysIn and writes angles into output parameters, which the tests read back with value().
 * The fixture owns one physics object at a time; load() replaces it, so the simulation starts
 * afresh while the model keeps its parameter values. Written output lags one fixed step behind the
 * simulation, so a settled angle takes two steps to show.
 */
#include "motion_support.h"

#include "morph2d/framework/morph_physics.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::size_of;

constexpr float kQuarterPi = 0.78539816f;

// One strand of two particles one unit apart, pushed sideways by "PhysIn"
// (normalized one to one) and read back as the angle of its segment into
// "PhysOut". Without mobility or acceleration the strand settles at once:
// an input of 1 leans it to 45 degrees, so the output is pi/4.
mdl3w::physics_file rig(bool in_reflect = true, bool out_reflect = false, float weight = 100, float fps = 10) {
    mdl3w::physics_setting setting;
    setting.inputs = {{"PhysIn", 100, "X", in_reflect}};
    setting.outputs = {{"PhysOut", 1, 1, weight, "Angle", out_reflect}};
    setting.vertices = {{0, 0, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1}};
    mdl3w::physics_file file;
    // At 10 fps a fixed step lasts 0.1 s, so a Step of 0.1f runs one.
    file.fps = fps;
    file.gravity_x = 0.5f;
    file.settings = {setting};
    return file;
}

class PhysicsTest : public morph2d_test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        make_model({{"PhysIn"}, {"PhysOut"}, {"PhysOut0"}, {"PhysOut2"}, {"PhysSolo"}}, {"PhysPart"}, {"PhysMissing"});
        set("PhysIn", 1.0f);
        // 3 marks an output as untouched: the angles computed here stay within pi/4 of zero, so
        // reading 3 back means no step wrote it.
        for (const char* p : {"PhysOut", "PhysOut0", "PhysOut2", "PhysSolo"}) set(p, 3.0f);
    }
    void TearDown() override {
        MorphPhysics::Delete(physics);
        ModelFixture::TearDown();
    }
    MorphPhysics* load(const mdl3w::physics_file& file) {
        const std::string text = mdl3w::to_json(file);
        // The first load gets here with a null pointer, so Delete has to accept null.
        MorphPhysics::Delete(physics);
        // The text dies with this function while the object is stepped afterwards, so the object
        // must not go on pointing into it.
        physics = MorphPhysics::Create(bytes_of(text), size_of(text));
        // EXPECT, since ASSERT needs a void function; after a failure the caller still gets the
        // null pointer.
        EXPECT_NE(physics, nullptr) << text;
        return physics;
    }

    MorphPhysics* physics = nullptr;
};

TEST_F(PhysicsTest, ReadsTheRigAndLaysEachStrandAlongY) {
    mdl3w::physics_file file = rig();
    file.settings[0].vertices[1].radius = 2.5f;
    load(file);
    const PhysicsRig* r = physics->GetRig();
    ASSERT_EQ(r->Particles.GetSize(), 2);
    // Only the radius was changed in the file, so a Y of 2.5 shows that the strand is laid out by
    // radius.
    EXPECT_EQ(r->Particles[1].InitialPosition.Y, 2.5f);
    EXPECT_EQ(r->Particles[1].Position.Y, 2.5f);
    EXPECT_EQ(r->Gravity.X, 0.5f);
    EXPECT_EQ(r->Gravity.Y, 0.0f);
    EXPECT_EQ(r->Fps, 10.0f);
    EXPECT_EQ(r->Settings[0].NormalizationPosition.Maximum, 10.0f);
}

TEST_F(PhysicsTest, ShortFramesWriteOutputsInterpolatedBetweenFixedSteps) {
    load(rig());
    physics->Step(model, 0.1f);  // one fixed step; the written state is the one before it
    EXPECT_EQ(value("PhysOut"), 0.0f);
    physics->Step(model, 0.05f);  // no step: half-way between the last two states
    EXPECT_NEAR(value("PhysOut"), kQuarterPi / 2, 1e-5f);
    // The two halves add up to a second fixed step. The strand settled in the first one, so both
    // states now stand at pi/4 and interpolating between them gives pi/4 too.
    physics->Step(model, 0.05f);
    EXPECT_NEAR(value("PhysOut"), kQuarterPi, 1e-5f);
}

TEST_F(PhysicsTest, NonPositiveStepsChangeNothing) {
    load(rig());
    physics->Step(model, 0.0f);
    physics->Step(model, -1.0f);
    EXPECT_EQ(value("PhysOut"), 3.0f);
    // Had the -1 s been added to the left-over time, this call would still be 0.9 s short, run no
    // step and leave the 3.
    physics->Step(model, 0.1f);
    EXPECT_EQ(value("PhysOut"), 0.0f) << "nothing was carried over";
}

TEST_F(PhysicsTest, WithoutFpsEachCallIsOneStep) {
    load(rig(true, false, 100, 0));
    // One step whatever the length: at 10 fps this 0.3 s would run several steps and already show
    // pi/4, and the 0.01 s below would run none.
    physics->Step(model, 0.3f);
    EXPECT_EQ(value("PhysOut"), 0.0f);
    physics->Step(model, 0.01f);
    EXPECT_NEAR(value("PhysOut"), kQuarterPi, 1e-5f);
}

TEST_F(PhysicsTest, LongStallIsDiscardedWithoutCatchingUp) {
    load(rig());
    physics->Step(model, 6.0f);
    EXPECT_EQ(value("PhysOut"), 3.0f) << "no step ran, so nothing is written";
    physics->Step(model, 0.1f);
    physics->Step(model, 0.1f);
    EXPECT_NEAR(value("PhysOut"), kQuarterPi, 1e-5f);
    set("PhysIn", -1.0f);
    physics->Step(model, 5.5f);
    EXPECT_NEAR(value("PhysOut"), kQuarterPi, 1e-5f) << "the last simulated state stays";

    // PhysIn is still -1 from above, hence the negative angle. 4 s is 40 steps at 10 fps and is
    // simulated, while 5.5 s was dropped.
    load(rig());
    physics->Step(model, 4.0f);  // caught up within the limit
    EXPECT_NEAR(value("PhysOut"), -kQuarterPi, 1e-4f);
}

TEST_F(PhysicsTest, ReflectFlagsAndOutputWeights) {
    struct Case {
        bool in_reflect, out_reflect;
        float weight, expected;  // after two steps, PhysOut starting at 3
    };
    // Reflect false turns the normalized input round; an output reflect
    // turns the angle round. Weight 50 blends with what is there.
    const Case cases[] = {
        {true, false, 100, kQuarterPi},     {false, false, 100, -kQuarterPi},
        {true, true, 100, -kQuarterPi},     {false, true, 100, kQuarterPi},
        {true, false, 200, kQuarterPi},     {true, false, 50, 0.75f + kQuarterPi / 2},
    };
    for (const Case& c : cases) {
        set("PhysOut", 3.0f);
        load(rig(c.in_reflect, c.out_reflect, c.weight));
        physics->Step(model, 0.1f);  // writes the zero state: 3 x 0.5 for weight 50
        // Weight 50 goes from 1.5 to 1.5 x 0.5 + 0.785 x 0.5 = 1.143, the 0.75 + pi/8 of the
        // table. Weight 200 gives the plain angle, the same as 100.
        physics->Step(model, 0.1f);
        EXPECT_NEAR(value("PhysOut"), c.expected, 1e-5f)
            << c.in_reflect << " " << c.out_reflect << " " << c.weight;
    }
}

TEST_F(PhysicsTest, OutputsOutsideTheStrandAreNeverWritten) {
    mdl3w::physics_file file = rig();
    // Particle 0 has no predecessor, so there is no segment to take an angle from.
    file.settings[0].outputs.push_back({"PhysOut0", 0, 1, 100, "Angle", false});
    // Index 2 is past this strand but not past the rig's particle table, where the lone particle
    // of the second setting sits. The limit must therefore be the strand's own count.
    file.settings[0].outputs.push_back({"PhysOut2", 2, 1, 100, "Angle", false});
    mdl3w::physics_setting solo;
    solo.inputs = {{"PhysIn", 100, "X", true}};
    solo.outputs = {{"PhysSolo", 1, 1, 100, "Angle", false}};
    solo.vertices = {{0, 0, 0, 1, 0, 1}};
    file.settings.push_back(solo);
    load(file);
    for (int i = 0; i < 3; ++i) physics->Step(model, 0.1f);
    EXPECT_NEAR(value("PhysOut"), kQuarterPi, 1e-5f);
    for (const char* p : {"PhysOut0", "PhysOut2", "PhysSolo"}) EXPECT_EQ(value(p), 3.0f) << p;
    EXPECT_EQ(physics->GetRig()->Particles[2].Position.X, 1.0f) << "a lone particle follows the input";
}

TEST_F(PhysicsTest, UnknownTypesAndParametersTheModelLacksAreSkipped) {
    mdl3w::physics_file file = rig();
    file.settings[0].inputs = {{"PhysMissing", 100, "X", true}, {"PhysIn", 100, "Z", true}};
    file.settings[0].outputs.push_back({"PhysMissing", 1, 1, 100, "Angle", false});
    file.settings[0].outputs.push_back({"PhysOut2", 1, 1, 100, "Q", false});
    load(file);
    for (int i = 0; i < 3; ++i) physics->Step(model, 0.1f);
    // 0 and not 3: the good output is still written although its neighbours are skipped.
    EXPECT_NEAR(value("PhysOut"), 0.0f, 1e-6f) << "no input moved the strand";
    EXPECT_EQ(value("PhysOut2"), 3.0f);
    EXPECT_EQ(value("PhysIn"), 1.0f);
}

TEST_F(PhysicsTest, MetaCountsBoundTheTables) {
    mdl3w::physics_file file = rig();
    // The lists still hold two vertices and one input; the smaller counts win. PhysOut asks for
    // particle 1, which is then outside the strand, so it keeps its 3.
    file.vertex_count = 1;
    file.input_count = 0;
    load(file);
    EXPECT_EQ(physics->GetRig()->Particles.GetSize(), 1);
    EXPECT_EQ(physics->GetRig()->Settings[0].ParticleCount, 1);
    EXPECT_EQ(physics->GetRig()->Settings[0].InputCount, 0);
    for (int i = 0; i < 3; ++i) physics->Step(model, 0.1f);
    EXPECT_EQ(value("PhysOut"), 3.0f);
}

TEST_F(PhysicsTest, ParticleOnItsPredecessorKeepsADirection) {
    mdl3w::physics_file file = rig();
    // Radius 0 puts both particles on one spot. Normalizing the zero-length segment between them
    // would divide by zero, and a NaN in a position would carry over into later steps.
    file.settings[0].vertices[1].radius = 0;
    load(file);
    for (int i = 0; i < 3; ++i) physics->Step(model, 0.1f);
    EXPECT_TRUE(std::isfinite(value("PhysOut")));
    EXPECT_TRUE(std::isfinite(physics->GetRig()->Particles[1].Position.Y));
}

TEST_F(PhysicsTest, UnreadableFileGivesNoPhysics) {
    const std::string broken = "{\"Meta\": {";
    EXPECT_EQ(MorphPhysics::Create(bytes_of(broken), size_of(broken)), nullptr);
    const std::vector<std::string> lines = take_log();
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[MPH][E][MorphJsonHolder] Invalid Json document.\n");
}

}  // namespace
