// The set-piece spells through the catalogue's creators (419, 420, 425, 426
// and 427): at 60 and 15 frames a second each ends in time, draws, plays its
// sounds in order and leaves nothing behind after ReleaseAllEffects (pieces,
// textures, meshes, the camera's users), also when released in mid-spell;
// an effect that a destructor starts while everything is released goes too.
#include "impact_harness.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect_camera.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/skill_creators.h"
#include "effect/skills/world_end.h"
#include "platform/d3d9/d3d9_backend.h"

#include <algorithm>

namespace effecttest {
namespace large_spell_creators_test {

class SetPieceCreators : public impact_harness {
protected:
    void SetUp() override {
        impact_harness::SetUp();
        for (const char* name : {"circle_17", "ring00", "effect06", "cross_01", "ice_04", "ice_05", "explo_16"})
            write_texture(name);
        for (const char* name : {"ice04", "eftest_tornad"}) {
            std::ifstream in(std::string(DV_FIXTURES) + "/../../content/demo/mesh/effect/" + name + ".x",
                             std::ios::binary);
            ASSERT_TRUE(in) << name;
            content.folder().write(std::string("mesh/effect/") + name + ".x",
                                   std::string(std::istreambuf_iterator<char>(in), {}));
        }
        dunvel::effect_mesh_services::use_field_scene();
        efEffect::RegisterSkillEffectCreators();
    }
    void TearDown() override {
        ClearEffectCreators();
        impact_harness::TearDown();
        dunvel::effect_mesh_services::reset();
    }
    static int spells() {
        return static_cast<int>(live<efEffect::CWorldEnd>().size() + live<efEffect::CIceberg>().size() +
                                live<efEffect::CCatastrophe>().size() + live<efEffect::CTempest>().size());
    }
    // One frame drawn in the passes the spells' pieces use; whether it drew.
    static bool frame(double dt) {
        UpdateAllEffects(dt);
        backend().log.clear();
        device()->BeginScene();
        for (int32_t pass : {2, 5, 6}) DrawEffectPass(pass, 0xFFFFFFFFu);
        device()->EndScene();
        return !backend().log.empty();
    }
    // The names in the order they were first played.
    static std::vector<std::string> first_played() {
        std::vector<std::string> out;
        for (const std::string& s : sounds())
            if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        return out;
    }
    void expect_nothing_left() {
        EXPECT_EQ(effect_count(), 0);
        EXPECT_EQ(billboard_count(), 0);
        EXPECT_EQ(texture_refs(), 0);
        EXPECT_EQ(mesh_count(), 0u);
        EXPECT_EQ(GetEffectCameraAnim().user_count, 0);
    }
};

struct Spell {
    int32_t number;
    double ends;  // seconds
    std::vector<std::string> first_sounds;
};

const Spell kSpells[] = {
    {419, 3.25, {"ef075", "ef104", "ef082", "ef933"}},
    {420, 3.25, {"ef075", "ef104", "ef082", "ef933"}},
    {425, 6.8, {"ef077b", "ef933", "ef075", "ef805", "ef051", "ef093", "ef095", "ef806", "ef005", "ef376", "ef382"}},
    {426, 7.5, {}},
    {427, 7.0, {"ef077b", "ef117b", "ef940b"}},
};

TEST_F(SetPieceCreators, EachEndsInTimeDrawsSoundsInOrderAndLeavesNothing) {
    for (const Spell& s : kSpells) {
        for (const double fps : {60.0, 15.0}) {
            SCOPED_TRACE(testing::Message() << s.number << " at " << fps);
            sounds().clear();
            static_cast<void>(play_effect_at(s.number, D3DXVECTOR3(0, 0, 0)));  // registered itself
            ASSERT_EQ(spells(), 1);
            EXPECT_EQ(GetEffectCameraAnim().user_count, s.number >= 425 ? 1 : 0);
            double real = 0.0;
            bool drew = frame(0.0);
            while (spells() > 0 && real < 10.0) {
                drew = frame(1.0 / fps) || drew;
                real += 1.0 / fps;
            }
            EXPECT_GE(real, s.ends - 1e-9);
            EXPECT_LE(real, s.ends + 1.0 / fps + 1e-9);
            // The catastrophe's rocks, blasts and sheets are made by the
            // creators in their slots; without them it shows nothing itself.
            EXPECT_TRUE(drew || s.number == 426);
            const std::vector<std::string> order = first_played();
            ASSERT_GE(order.size(), s.first_sounds.size());
            EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + s.first_sounds.size()),
                      s.first_sounds);
            if (s.number == 426) {
                for (const std::string& name : order)
                    EXPECT_TRUE(name == "ef073" || name == "ef060" || name == "ef061" || name == "ef803" ||
                                name == "ef077b" || name == "ef147" || name == "ef148")
                        << name;
            }
            ReleaseAllEffects();
            expect_nothing_left();
        }
    }
}

TEST_F(SetPieceCreators, ReleasedInMidSpellNothingIsLeft) {
    for (const Spell& s : kSpells) {
        SCOPED_TRACE(s.number);
        static_cast<void>(play_effect_at(s.number, D3DXVECTOR3(0, 0, 0)));
        for (double t = 0.0; t < s.ends / 2.0; t += 1.0 / 15.0) frame(t == 0.0 ? 0.0 : 1.0 / 15.0);
        ASSERT_EQ(spells(), 1);
        ReleaseAllEffects();
        expect_nothing_left();
    }
}

// An effect that starts another as it goes, as the large spells start
// their field fade.
struct counted_effect final : CEffect {
    counted_effect() : CEffect(16, 1, 1, 0.0, 1) { ++alive; }
    ~counted_effect() override { --alive; }
    bool Update(double) override { return true; }
    static inline int alive = 0;
};
struct parting_effect final : CEffect {
    parting_effect() : CEffect(16, 1, 1, 0.0, 1) {}
    ~parting_effect() override { new counted_effect(); }
    bool Update(double) override { return true; }
};

TEST_F(SetPieceCreators, WhatADestructorStartsDuringTheReleaseIsReleasedToo) {
    // The first effect's slot is free again when the second goes, so what
    // the second starts lands behind the release's walk.
    new counted_effect();
    new parting_effect();
    ASSERT_EQ(counted_effect::alive, 1);
    ReleaseAllEffects();
    EXPECT_EQ(counted_effect::alive, 0);
    EXPECT_TRUE(GetEffectTable().entries.empty());
}

}  // namespace large_spell_creators_test
}  // namespace effecttest
