// The showcase's spell key: O plays the world end (light, then dark), the
// iceberg with its camera flight, the catastrophe and the tempest in turn,
// logging each, and round again; other keys play nothing.
#include "app/showcase/spell_showcase.h"
#include "effect/effect.h"
#include "effect/effect_camera.h"
#include "effect/effect_step.h"
#include "effect/skills/catastrophe.h"
#include "effect/skills/iceberg.h"
#include "effect/skills/world_end.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace spell_showcase_test {

// Counts the entries of the shared effect table whose dynamic type is T or derives from it; a null
// entry casts to null and is not counted.
template <class T> int live() {
    int n = 0;
    for (CEffect* e : GetEffectTable().entries) n += dynamic_cast<T*>(e) != nullptr;
    return n;
}

// Takes the captured debug output as plain ASCII, with '?' for other characters, which is enough
// to search for the showcase's log lines.
std::string logged() {
    std::string log;
    for (char16_t c : platform::testing::take_debug_output()) log += c < 0x80 ? static_cast<char>(c) : '?';
    return log;
}

TEST(SpellShowcase, LPlaysEachSetPieceInTurnAndTheIcebergFlies) {
    ReleaseAllEffects();
    dunvel::startup::ResetSpellShowcase();
    platform::testing::capture_debug_output(true);
    // Discards what was captured before the first key, so the first turn is judged on its own
    // output.
    static_cast<void>(logged());
    EXPECT_FALSE(dunvel::startup::PlaySpellShowcaseKey('Q'));
    // Five turns, then the first again to show the wrap-around. Both world end rows count the same
    // class, so there the log line alone tells light from dark.
    const struct {
        const char* line;
        int (*count)();
    } turns[] = {
        {"Spell showcase: world end", [] { return live<efEffect::CWorldEnd>(); }},
        {"Spell showcase: world end, dark", [] { return live<efEffect::CWorldEnd>(); }},
        {"Spell showcase: iceberg", [] { return live<efEffect::CIceberg>(); }},
        {"Spell showcase: catastrophe", [] { return live<efEffect::CCatastrophe>(); }},
        {"Spell showcase: tempest", [] { return live<efEffect::CTempest>(); }},
        {"Spell showcase: world end", [] { return live<efEffect::CWorldEnd>(); }},
    };
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.line);
        EXPECT_TRUE(dunvel::startup::PlaySpellShowcaseKey('O'));
        EXPECT_NE(logged().find(turn.line), std::string::npos);
        EXPECT_EQ(turn.count(), 1);
        if (std::string(turn.line) == "Spell showcase: iceberg") {
            // The camera animation is shared state, so it is checked while the iceberg still
            // lives, before the release below.
            const EffectCameraAnim& anim = GetEffectCameraAnim();
            EXPECT_EQ(anim.user_count, 1);
            EXPECT_EQ(anim.keys.size(), 3u);
            EXPECT_EQ(anim.key_times, (std::vector<double>{0.0, 0.5, 1.0}));
            EXPECT_EQ(anim.duration, 6.8);
        }
        // Clears the table between turns; otherwise the dark world end could be counted together
        // with the light one and the expected count of 1 would fail.
        ReleaseAllEffects();
    }
    platform::testing::capture_debug_output(false);
    dunvel::startup::ResetSpellShowcase();
}

}  // namespace spell_showcase_test
