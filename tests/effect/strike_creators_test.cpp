// Every number of the skill hit, the machine-gun shot, the shearing and
// blast hits, the ice needle row, the falling strike, the strike impacts,
// the grey smoke and the fatal hit through the catalogue's creators: at 60
// and 15 frames a second each ends in time, draws, plays its sounds in
// order and leaves nothing behind after ReleaseAllEffects (pieces, textures,
// meshes); the slots the blast and the fatal hit reach without owning them
// are called with their values.
#include "impact_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_resource.h"
#include "effect/skills/skill_creators.h"
#include "effect/skills/skill_hit1.h"
#include "effect/skills/strike_creators.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/effect_creator_recorder.h"

#include <algorithm>

namespace effecttest {
namespace strike_creators_test {

// The fixture gives the creators what they load by name, stand-alone textures and one real mesh,
// then registers them. TearDown clears the creators before the base class goes down and resets the
// mesh services after it, so those services still exist while the base class cleans up.
class StrikeCreators : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"hit1", "hit2", "shine_00", "ball_05", "circle_02", "circle_30", "spark_ball",
                                 "smoke", "explo_00", "explo_16", "wind_00", "effect01", "effect06", "ice_00",
                                 "ice_01", "Circle_11"})
            write_texture(name);
        // The mesh is copied from the demo content into the test's own content folder. Binary mode
        // keeps its bytes unchanged on platforms that would otherwise translate line ends.
        std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/effect/obj033.x", std::ios::binary);
        // A failed assertion here leaves SetUp before the creators are registered, and the test
        // framework then skips the test body but still calls TearDown.
        ASSERT_TRUE(in);
        content.folder().write("mesh/effect/obj033.x", std::string(std::istreambuf_iterator<char>(in), {}));
        dunvel::effect_mesh_services::use_field_scene();
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        ClearEffectCreators();
        impact_harness::TearDown();
        dunvel::effect_mesh_services::reset();
    }
    // One frame drawn in the passes the pieces use; whether it drew.
    static bool frame(double dt) {
        UpdateAllEffects(dt);
        // The log is emptied after the update and before the scene begins, so whatever the update
        // itself logged does not count as drawing.
        backend().log.clear();
        device()->BeginScene();
        for (int32_t pass : {2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
        device()->EndScene();
        return !backend().log.empty();
    }
    // Keeps the first occurrence of each sound in the order played: a, b, a, c gives a, b, c.
    // Repeats drop out, so one expected list serves both frame rates.
    static std::vector<std::string> first_played() {
        std::vector<std::string> out;
        for (const std::string& s : sounds())
            if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        return out;
    }
};

struct Number {
    int32_t number;
    // An upper limit rather than an exact length; the test that uses it allows one more frame on
    // top.
    double ends_by;  // seconds
    std::vector<std::string> sounds;
};

// Numbers with equal rows are expected to behave alike, such as 186 and 465. The rows of 187, 277
// and 386 are that same list with two sounds added at its end. An empty list is a check as well:
// the number must play nothing.
const Number kNumbers[] = {
    {185, 0.6, {"ef044", "ef073"}},
    {209, 0.6, {"ef044"}},
    {186, 2.0, {"ef073", "ef060", "ef061", "ef704", "ef803"}},
    {465, 2.0, {"ef073", "ef060", "ef061", "ef704", "ef803"}},
    {187, 2.0, {"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}},
    {277, 2.0, {"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}},
    {386, 2.0, {"ef073", "ef060", "ef061", "ef704", "ef803", "ef703", "ef078c"}},
    {190, 2.5, {"ef051", "ef095", "ef376"}},
    {208, 2.0, {"ef70z", "ef060", "ef061", "ef803"}},
    {180, 2.0, {"se910", "ef060", "ef073"}},
    {222, 2.0, {"se910", "ef060", "ef073"}},
    {2, 1.5, {}},
    {3, 1.5, {}},
    {330, 1.5, {"sb021", "sb023"}},
    {672, 1.5, {}},
};

TEST_F(StrikeCreators, EachEndsInTimeDrawsSoundsInOrderAndLeavesNothing) {
    for (const Number& n : kNumbers) {
        // The same limits hold at both rates, so a timeline that depends on the number of frames
        // instead of the time passed would show up at 15 frames a second.
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(testing::Message() << n.number << " at " << fps);
            sounds().clear();
            EffectParam record;
            record.number = n.number;
            record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
            record.value = EffectValue::FromFloat(3.0f);  // the tracer's length
            record.rotation.x = 1.0f;
            // A creator may hand its effect back instead of keeping it. Here that is accepted from
            // the machine-gun shot alone; a handed-back effect of another type fails the test.
            if (CEffect* handed = play_effect_by_number(record)) {
                ASSERT_NE(dynamic_cast<efEffect::CMachineGun*>(handed), nullptr);
                handed->Register(1);  // the asker's part: it ends by itself
            }
            double real = 0.0;
            bool drew = frame(0.0);
            // Billboards are counted apart from effects and may outlive the effect that made them,
            // so both counts must reach zero. The 5 s cap lies well above the longest limit in the
            // table, 2.5 s, and keeps an effect that does not end from hanging the test.
            while ((effect_count() > 0 || billboard_count() > 0) && real < 5.0) {
                // The call to frame stands on the left on purpose: with drew first, the short
                // circuit would stop the updates as soon as something had been drawn, and the
                // effect would not end.
                drew = frame(1.0 / fps) || drew;
                real += 1.0 / fps;
            }
            // One extra frame is allowed because an end is noticed at a frame boundary. For a
            // limit of 0.6 s at 15 frames a second that gives about 0.667 s, or ten frames; the
            // 1e-9 absorbs rounding in the summed time.
            EXPECT_LE(real, n.ends_by + 1.0 / fps + 1e-9);
            EXPECT_TRUE(drew);
            EXPECT_EQ(first_played(), n.sounds);
            ReleaseAllEffects();
            EXPECT_EQ(effect_count(), 0);
            EXPECT_EQ(billboard_count(), 0);
            EXPECT_EQ(texture_refs(), 0);
            EXPECT_EQ(mesh_count(), 0u);
        }
    }
}

TEST_F(StrikeCreators, ReleasedInMidFlightNothingIsLeft) {
    for (const Number& n : kNumbers) {
        SCOPED_TRACE(n.number);
        EffectParam record;
        record.number = n.number;
        record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
        CEffect* handed = play_effect_by_number(record);
        // Registering puts a handed-back effect among those ReleaseAllEffects lets go, so the test
        // needs no delete of its own.
        if (handed) handed->Register(1);
        frame(0.0);
        // Eight frames of 1/30 s come to about 0.27 s, less than half the shortest limit in the
        // table, 0.6 s.
        for (int i = 0; i < 8; ++i) frame(1.0 / 30.0);
        ReleaseAllEffects();
        EXPECT_EQ(effect_count(), 0);
        EXPECT_EQ(billboard_count(), 0);
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(mesh_count(), 0u);
    }
}

TEST_F(StrikeCreators, TheSlotsReachedWithoutBeingOwnedAreCalledWithTheirValues) {
    testsupport::effect_creator_recorder recorder;
    // The strike creators are registered after the recorder is made, so they run for real while
    // the calls they make into slots of other families are recorded.
    efEffect::RegisterStrikeCreators();
    EffectParam record;
    record.number = 394;
    record.scale = D3DXVECTOR3(2.0f, 2.0f, 2.0f);
    static_cast<void>(play_effect_by_number(record));
    EXPECT_EQ(recorder.calls_of(EffectCreator::CreateThunderBall).size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<std::string>{"sb021", "sb023", "ef153", "ef098"}));

    // The record is reused with a new number, so its scale of 2 carries over to this second
    // effect.
    record.number = 187;
    static_cast<void>(play_effect_by_number(record));
    const auto sprites = recorder.calls_of(EffectCreator::SpawnExplosionSprite);
    ASSERT_EQ(sprites.size(), 20u);
    for (size_t i = 0; i < sprites.size(); ++i) {
        EXPECT_FLOAT_EQ(sprites[i].args.values[0], 0.7f);
        // Each sprite is set 0.006 further back than the one before, from 0 for the first to
        // -0.114 for the twentieth. The check relies on the recorder keeping the calls in order.
        EXPECT_NEAR(sprites[i].args.values[2], -0.006 * static_cast<double>(i), 1e-7);
        EXPECT_EQ(sprites[i].args.ints[0], 0) << "no depth test";
        // This value varies between sprites, so a range is checked: from 0.4, with a little room
        // for float rounding, up to but not including 0.8.
        EXPECT_GE(sprites[i].args.values[1], 0.4f - 1e-6f);
        EXPECT_LT(sprites[i].args.values[1], 0.8f);
    }
    const auto bursts = recorder.calls_of(EffectCreator::CExplode);
    ASSERT_EQ(bursts.size(), 3u);
    // All three bursts must carry identical values; nothing here tells one from another.
    for (const auto& b : bursts) {
        EXPECT_FLOAT_EQ(b.args.values[0], 0.0f);
        EXPECT_FLOAT_EQ(b.args.values[1], 0.7f);
        EXPECT_FLOAT_EQ(b.args.values[2], 2.0f);
        EXPECT_FLOAT_EQ(b.args.values[3], 0.6f);
        EXPECT_EQ(b.args.ints[0], 1);
        EXPECT_EQ(b.args.colours[0], 0x8CC85032u);
    }
    const auto streams = recorder.calls_of(EffectCreator::CConcentrate);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].args.ints[0], 5);
    EXPECT_FLOAT_EQ(streams[0].args.values[0], 0.15f);
    EXPECT_FLOAT_EQ(streams[0].args.values[1], 0.005f);
    EXPECT_FLOAT_EQ(streams[0].args.values[2], 16.0f);
    EXPECT_FLOAT_EQ(streams[0].args.values[3], 0.2f);
    ReleaseAllEffects();
}

}  // namespace strike_creators_test
}  // namespace effecttest
