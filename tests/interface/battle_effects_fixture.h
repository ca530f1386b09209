// The actor fixture with the two battle effect tables written from
// description rows, a recording catalogue for a few numbers (each play
// noted with the sound levels and the layer flag of that moment) and a probe
// effect in the effect table that notes every effect step it takes.
#pragma once

#include "actor_fixture.h"

#include "device/sound_levels.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect.h"
#include "effect/effect_step.h"
#include "engine/view_snapshot.h"
#include "interface/effects/effect_table.h"
#include "interface/effects/singly_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dunvel::screen_testing {

inline const char* const effect_columns =
    "id:i32 effect:i32 flags:u32 scale:f32 lift:f32 from_angle:f32 from_distance:f32 from_height:f32 :pad[4] "
    "to_angle:f32 to_distance:f32 to_height:f32 :pad[4] value:f32 value2:f32 travel:f64 time1:f64 time2:f64 "
    "time3:f64\n";
inline const char* const singly_columns =
    "id:i32 effect:i32 height:f32 scale:f32 height_rate:f32 scale_rate:f32 aura_pull:f32 flags:u32\n";

// One effect-table row; the fields in file order.
struct effect_row_t {
    int32_t id = 0;
    int32_t effect = 0;
    uint32_t flags = 0;
    float scale = 1.0f, lift = 0.0f;
    float from_angle = 0.0f, from_distance = 0.0f, from_height = 0.0f;
    float to_angle = 0.0f, to_distance = 0.0f, to_height = 0.0f;
    float value = 0.0f, value2 = 0.0f;
    double travel = 0.0, time1 = 0.0, time2 = 0.0, time3 = 0.0;

    std::string text() const {
        char line[512];
        std::snprintf(line, sizeof line, "%d %d 0x%x %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.17g %.17g %.17g %.17g\n",
                      id, effect, flags, scale, lift, from_angle, from_distance, from_height, to_angle, to_distance,
                      to_height, value, value2, travel, time1, time2, time3);
        return line;
    }
};

struct played_t {
    EffectParam record;
    int32_t sound_level;
    int32_t voice_level;
    bool inherit_layer;
};

struct effect_journal_t {
    std::vector<played_t> played;
    // "play <number>" and "step <dt> <sound level>", in order.
    std::vector<std::string> events;
    // What the recipes hand back: nothing, a registered or an unregistered effect.
    int answer = 0;
    int deleted = 0;
};
inline effect_journal_t& journal() {
    static effect_journal_t j;
    return j;
}

class probe_effect_t final : public CEffect {
public:
    explicit probe_effect_t(int mode) : CEffect(0, 0xFFFFFFFFu, 0, 0.0, mode) {}
    ~probe_effect_t() override { ++journal().deleted; }
    bool Update(double dt) override {
        char text[64];
        std::snprintf(text, sizeof text, "step %g %d", dt, sound::levels().sound);
        if (noting) journal().events.push_back(text);
        return true;
    }
    bool noting = false;
};

inline CEffect* recording_recipe(const EffectParam& record) {
    effect_journal_t& j = journal();
    j.played.push_back({record, sound::levels().sound, sound::levels().voice, InheritLayerFlag()});
    j.events.push_back("play " + std::to_string(record.number));
    if (j.answer == 0) return nullptr;
    return new probe_effect_t(j.answer == 1 ? 1 : 0);
}

struct battle_effects_fixture : actor_fixture {
    // Numbers the catalogue plays through the recording recipe.
    static constexpr int32_t recorded[] = {10, 11, 164, 696, 697, 700, 701};
    std::unique_ptr<probe_effect_t> probe = std::make_unique<probe_effect_t>(1);
    sound::levels_t saved_levels = sound::levels();

    battle_effects_fixture() {
        journal() = {};
        for (const int32_t n : recorded) (void)SetEffectRecipe(n, &recording_recipe);
        graphic::reset_view_snapshot();
        probe->noting = true;
        sound::levels().sound = sound::levels().voice = 9000;
        Interface::reload_effect_table();
        Interface::reload_singly_table();
    }
    ~battle_effects_fixture() override {
        probe.reset();
        ReleaseAllEffects();
        ResetEffectRecipes();
        sound::levels() = saved_levels;
        SetInheritLayerFlag(false);
        Interface::reload_effect_table();
        Interface::reload_singly_table();
    }

    void write_table(const char* name, const char* columns, const std::string& rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(kdl::fld_text_to_file(std::string(columns) + rows, bytes, error)) << error;
        folder.write(name, bytes);
        Interface::reload_effect_table();
        Interface::reload_singly_table();
    }
    void effects(const std::vector<effect_row_t>& rows) {
        std::string text;
        for (const auto& r : rows) text += r.text();
        write_table("btEffect", effect_columns, text);
    }
    void singlies(const std::string& rows) { write_table("btSingly", singly_columns, rows); }
    // Starts the command (a moment command runs at once).
    void run(const std::shared_ptr<driver::node_t>& command) {
        ui->main_driver()->push(command);
        step();
    }
    std::vector<std::string> events() const { return journal().events; }
    const std::vector<played_t>& played() const { return journal().played; }
};

}  // namespace dunvel::screen_testing
