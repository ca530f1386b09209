// The recipes tests' fixture: a recorder in every creator slot (classes
// answer a registered stand-in, spawners nothing), the sounds heard, and a
// play written as one line: the calls in order (a spawner's billboard as
// its texture in quotes, repeats folded as *n), the sounds after "|" and
// the creator of the effect handed back after "=>".
#pragma once

#include "effect_probe.h"

#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/catalogue/recipe_spawners.h"
#include "effect/effect_sound.h"
#include "platform/testing.h"
#include "support/effect_creator_recorder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace recipe_fixture {

using testsupport::effect_creator_recorder;

struct heard {
    std::string name;
    int32_t percent;
    double delay;
};
inline std::vector<heard>& sounds() {
    static std::vector<heard> list;
    return list;
}
inline void watch(const char* name, int32_t percent, double delay) { sounds().push_back({name, percent, delay}); }

inline std::string take_log() {
    std::string out;
    for (char16_t c : platform::testing::take_debug_output()) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::string hex(D3DCOLOR c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(c));
    return text;
}

// One call as the expectations write it: a billboard of the spawners' own
// as its texture in quotes, anything else by name with its texture and its
// colours.
inline std::string describe(const effect_creator_recorder::call& c) {
    const bool quad = c.which == EffectCreator::CreateBillboard || c.which == EffectCreator::CreatePrimitiveFading;
    if (quad && c.args.name && c.args.colours[0] == 0xFFFFFFFFu && c.which == EffectCreator::CreateBillboard)
        return std::string("'") + c.args.name + "'";
    std::string out = EffectCreatorName(c.which);
    if (c.args.name) out += std::string("'") + c.args.name + "'";
    std::string colours;
    for (D3DCOLOR colour : c.args.colours)
        if (colour) colours += (colours.empty() ? "" : ",") + hex(colour);
    if (!colours.empty()) out += "(" + colours + ")";
    return out;
}

// The calls and sounds of one play: repeats folded as *n, sounds after "|"
// with a percent other than 100 and a delay, then "=>" and the creator of
// the effect handed back.
inline std::string play(const effect_creator_recorder& recorder, const std::vector<heard>& heard_list,
                        CEffect* main) {
    std::vector<std::string> words;
    for (const auto& c : recorder.calls) words.push_back(describe(c));
    std::string out;
    for (size_t i = 0; i < words.size();) {
        size_t n = 1;
        while (i + n < words.size() && words[i + n] == words[i]) ++n;
        out += (out.empty() ? "" : " ") + words[i] + (n > 1 ? "*" + std::to_string(n) : "");
        i += n;
    }
    if (!heard_list.empty()) out += out.empty() ? "|" : " |";
    for (const heard& h : heard_list) {
        out += " " + h.name;
        if (h.percent != 100) out += "%" + std::to_string(h.percent);
        if (h.delay != 0.0) {
            char text[16];
            std::snprintf(text, sizeof text, "+%g", h.delay);
            out += text;
        }
    }
    if (main) {
        auto* made = dynamic_cast<testsupport::recorded_effect*>(main);
        out += std::string(out.empty() ? "=> " : " => ") + (made ? EffectCreatorName(made->made_by) : "own");
    }
    return out;
}

class Recipes : public effecttest::effect_test {
protected:
    void SetUp() override {
        effect_test::SetUp();
        platform::testing::capture_debug_output(true);
        take_log();
        saved_watch_ = PlaySEWatch();
        PlaySEWatch() = watch;
        sounds().clear();
        // Classes answer a registered stand-in; spawners and quads answer none.
        for (size_t i = 0; i < static_cast<size_t>(EffectCreator::count); ++i) {
            const auto which = static_cast<EffectCreator>(i);
            if (i < static_cast<size_t>(EffectCreator::CreateBillboard) && which != EffectCreator::CPrimitive)
                recorder.answer_with(which, effect_creator_recorder::answer::registered);
        }
        SetInheritLayerFlag(false);
    }
    void TearDown() override {
        PlaySEWatch() = saved_watch_;
        SetInheritLayerFlag(false);
        ResetEffectRecipes();
        platform::testing::capture_debug_output(false);
        effect_test::TearDown();
    }
    // The unnamed spawners run their defaults, so that a bracket shows
    // what it makes.
    void open_spawners() {
        for (size_t i = 0; i < static_cast<size_t>(EffectCreator::count); ++i)
            if (IsRecipeSpawner(static_cast<EffectCreator>(i)))
                SetEffectCreator(static_cast<EffectCreator>(i), nullptr);
    }
    std::string run(int32_t number, float scale = 1.0f) {
        recorder.calls.clear();
        sounds().clear();
        EffectParam r;
        r.number = number;
        r.position = D3DXVECTOR3(1, 2, 3);
        r.target = D3DXVECTOR3(4, 2, 7);
        r.scale = D3DXVECTOR3(scale, scale, scale);
        CEffect* main = play_effect_by_number(r);
        const std::string out = play(recorder, sounds(), main);
        if (main && !(main->flags & CEffect::flag_registered)) delete main;
        ReleaseAllEffects();
        return out;
    }

    effect_creator_recorder recorder;
    PlaySEWatcher saved_watch_ = nullptr;
};

}  // namespace recipe_fixture
