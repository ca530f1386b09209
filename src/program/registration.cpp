#include "program/registration.h"

#include "program/battle_hooks.h"
#include "program/battle_script_functions.h"

#include "app/config/config_pages.h"
#include "app/window/disguise.h"
#include "app/frame/frame_services.h"
#include "app/start/info_page.h"
#include "app/window/main_window_services.h"
#include "app/start/launch_dialogs.h"
#include "app/start/launcher_words.h"
#include "app/net/login.h"
#include "app/window/shell_dialogs.h"
#include "app/frame/menu_services.h"
#include "app/config/message_font.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "app/net/upload_dialog.h"
#include "app/showcase/sound_showcase.h"
#include "battle/events/noticing.h"
#include "battle/system/data_hooks.h"
#include "battle/floor/grid_showcase.h"
#include "battle/main/battle_main.h"
#include "battle/main/bt_guide.h"
#include "battle/main/key_echo.h"
#include "battle/main/reach_preview.h"
#include "camp/camp_bindings.h"
#include "system/title_bindings.h"
#include "system/title_data.h"
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/viewers/figure_display.h"
#include "camp/valets/growth_report.h"
#include "camp/menus/lower_menu.h"
#include "camp/items/storage_menus.h"
#include "data/bt_text.h"
#include "data/data_hooks.h"
#include "data/item.h"
#include "device/dsound_device.h"
#include "device/input_devices.h"
#include "device/key_names.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/skills/skill_creators.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/catalogue/upper_recipes.h"
#include "effect/skills/emitters.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/lua_glue.h"
#include "engine/lua_global_helpers.h"
#include "engine/script_budget.h"
#include "engine/process.h"
#include "field/field_map.h"
#include "field/object_timeline.h"
#include "interface/actors/actor_table.h"
#include "interface/effects/arrow.h"
#include "interface/battle_showcase.h"
#include "interface/actors/display_puppet.h"
#include "interface/hud/hud_requests.h"
#include "interface/implement.h"
#include "interface/effects/effect_table.h"
#include "interface/hud/footer.h"
#include "interface/boxes/msgbox_forms.h"
#include "interface/boxes/operation_guide.h"
#include "interface/actors/puppet_figure.h"
#include "interface/screen.h"
#include "morph2d/app/mapp_host.h"
#include "script/host/LuaScript.h"
#include "script/bindings/battle_link.h"
#include "script/debug/eff_test.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/bindings/script_api.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/scene_reset.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_registration.h"
#include "script/scene/story_sound.h"
#include "script/host/timeline_curve.h"
#include "system/disguise_memo.h"
#include "system/system_registration.h"
#include "ui/image_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace dunvel::program {

namespace {

// The battle's operation guides and the key configuration name keys and pads
// through the input devices: keys by the names the system gives them, as the
// English screens around them read.
class input_names final : public btText::input_names_i {
public:
    std::string key_display_name(uint32_t virtual_key) override { return GetKeyDisplayName(virtual_key); }
    bool generic_pad_in_use() override {
        const DIApp* input = DIApp::instance();
        return input && input->pad_device && !input->xinput_record;
    }
};

// Item names find their icon numbers in the interface's image table.
class image_table_toolkit_t final : public data::gui_toolkit_i {
public:
    bool find_user_icon_record(int32_t id, int32_t& icon) override {
        const imageinf_t record = find_image_record(id);
        if (!record) return false;
        icon = record.icon();
        return true;
    }
};

// The showcase's scenes: the floor highlights over a small floor, and a
// battle on the demo floor whose screen reports to the log.
void advance_showcase_scenes(double elapsed) {
    battle::advance_grid_showcase(elapsed);
    Interface::advance_battle_showcase(elapsed);
}
void draw_showcase_scenes() {
    battle::draw_grid_showcase();
    Interface::draw_battle_showcase();
}
void release_showcase_scenes() {
    Interface::release_battle_showcase();
    battle::release_grid_showcase();
}

// The showcase of components over whatever runs: the debug console's
// "showcase" opens it on a floor.
void open_showcase() {
    startup::PushSoundShowcase();
    const auto& stack = ProcessStack();
    const char* below = stack.size() >= 2 ? stack[stack.size() - 2]->name.c_str() : "";
    DebugPrintA("Showcase: opened on top, over \"%s\"", below);
}

// "demo_showcase": a script's way to open the showcase over the story. A
// global of this program's own, outside the script API; the demo story
// itself leaves it alone.
int demo_showcase(lua_State*) {
    open_showcase();
    return 0;
}

// Shift+Z in the showcase: the field test scene on the demo field with the
// demo's model figure, brought to the top at once.
void open_showcase_field_test() {
    if (!field::EffTestCreate("map\\field01\\field01", "chara\\puppet")) DebugPrintA("Showcase: no field test scene");
    (void)field::EffTestBegin();
}

void register_demo_globals(lua_State* state) {
    lua::set_global_function(state, "demo_showcase", &demo_showcase);
}

// The camp's view of a race's figure record: its kind, scale and the
// offsets of its display anchor.
std::optional<camp::figure_record_t> camp_figure_record(int32_t race) {
    const Interface::actorinf_t record = Interface::find_actorinf(static_cast<gameid::RACE_ID>(race));
    if (!record) return std::nullopt;
    camp::figure_record_t out;
    out.race = race;
    out.kind = record.figure_kind();
    out.scale = record.figure_scale();
    out.x_offset = record.x_offset();
    out.y_offset = record.y_offset();
    return out;
}

// The unit's figure in the camp's corner: the race's display puppet, held by
// the camp's figure token.
std::shared_ptr<void> camp_figure_puppet(const camp::figure_record_t& record, camp::system_t& system, float x,
                                         float y, float scale, int32_t layer, double opacity) {
    return Interface::interface_t::load_puppet(&system, static_cast<gameid::RACE_ID>(record.race), {x, y}, scale,
                                               layer, opacity);
}

// The battle's music requests play through the story's music.
class script_battle_music final : public Interface::battle_music_i {
public:
    void play(int32_t number, uint32_t start, int32_t volume) override { PlayMusic(number, start, volume); }
    void stop() override { StopMusicByScript(); }
    void fade(int32_t percent, double seconds) override { FadeMusicVolume(percent, seconds); }
};

// The scripts' operation-guide tables are the screen module's.
class guide_tables final : public script_api::operation_guide_i {
public:
    bool shown() override { return Interface::operation_guide_shown(); }
    void set(bool show, float ratio, double time) override { Interface::set_operation_guide(show, ratio, time); }
    std::string text(int32_t row, int32_t column, int32_t combine, bool first_only) override {
        return Interface::operation_guide_text(row, column, combine, first_only);
    }
    void draw_all() override { Interface::operation_guide_range(); }
};

// The title's script functions sit on the system menus, above the script API.
void register_program_globals(lua_State* state) {
    RegisterTitleBindings(state);
    register_demo_globals(state);
}

// The story's looping sounds stop where they are over a pause and loop on
// after it; the list keeps them either way.
void pause_looping_sounds(bool stop) {
    std::lock_guard guard(SoundLock());
    for (const KeptSound& kept : LoopingSounds()) {
        if (!kept.sound) continue;
        if (stop)
            (void)kept.sound->Stop();
        else if (IDirectSoundBuffer8* buffer = kept.sound->buffer())
            (void)buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
}

// The story's other named sounds (its one-shot sound effects started with a
// name) stop over a pause; each goes as its one-shot buffers do.
void stop_named_sounds() {
    std::lock_guard guard(SoundLock());
    DirectSound* device = DirectSound::instance();
    if (!device) return;
    const auto& looping = LoopingSounds();
    for (DSSound* sound : device->buffers) {
        if (!sound->name() || sound->play_mode != 1) continue;
        if (std::any_of(looping.begin(), looping.end(), [&](const KeptSound& k) { return k.sound == sound; }))
            continue;
        (void)sound->Stop();
    }
}

}  // namespace

void register_hooks() {
    data::register_data_reset_hooks();
    static image_table_toolkit_t toolkit;
    (void)data::set_gui_toolkit(&toolkit);
    battle::register_battle_data_hooks();
    // The battle system makes its screen through the screen module.
    (void)Interface::register_battle_services();
    // The operation guide goes when the game data are reset; scripts show its tables over the story.
    (void)Interface::register_guide_hud();
    static guide_tables guides;
    (void)script_api::set_operation_guide_tables(&guides);
    // A new game or a load reads the battle effect tables again.
    Interface::register_battle_table_resets();
    static script_battle_music battle_music;
    (void)Interface::set_battle_music(&battle_music);
    // The camp toggles the always-skip setting; the battle reads it live.
    (void)Interface::set_skip_setting([] { return settings::Settings().BtlSkipEnable != 0; });
    // The actor footers keep their texts shown while the setting is on.
    (void)Interface::set_text_visible_setting([] { return settings::Settings().BtlTextVisible != 0; });
    // The exclamation marks over enemies back in sight follow the setting, read once per battle.
    (void)battle::logic::set_exclamation_setting([] { return settings::Settings().BtlExclamation != 0; });
    RegisterEffectScene();
    efEffect::RegisterSkillEffectCreators();
    // Number 154's bursts are the skill effects' angled hits.
    RegisterRecordBurstSpawner();
    // Number 480 gives its trap glow big motes.
    (void)SetTrapBigMotesMarker(&efEffect::MarkTrapBigMotes);
    field::RegisterFieldScene();
    // Effect meshes load as the field scene's field maps.
    effect_mesh_services::use_field_scene();
    // Field object timelines may ease by a script function.
    (void)field::ScriptCurveHook().set(&TimelineScriptCurve);
    static input_names names;
    btText::set_input_names(&names);
    // The launcher and the start-up's questions speak the content's language.
    (void)launcher_words::set_wording(
        [](int32_t id) { return btText::text(btText::fixed_words_group, id).str(); });
    // The showcase also logs the key-configuration actions that fire.
    startup::SetShowcaseInputHook(&battle::echo_key_actions);
    // And its scenes.
    startup::SetShowcaseSceneHooks({&advance_showcase_scenes, &draw_showcase_scenes, &release_showcase_scenes});
    // And its field test scene.
    (void)startup::SetShowcaseFieldTestOpener(&open_showcase_field_test);
    // The debug console opens the showcase; the story never does.
    (void)battle::set_open_showcase(&open_showcase);
    // A script that does not return is stopped once the program is asked to end.
    (void)lua::set_close_check(&startup::CloseRequestPending);
    // The story starts the game; it opens the showcase itself.
    RegisterScriptServices();
    RegisterMorph2DStartup();
    RegisterSystemServices();
    // The menus' pointer warps, balloons and settings come from the shell.
    menu_services::install();
    // The frame step draws over the program's own window: its cursor, the
    // shown sprites and overlay planes, the menus and the status text.
    // The main window pauses the story's sounds with the game and asks the
    // menus whether its menu bar is blocked.
    {
        main_window::script_tools_t tools = main_window::script_tools();
        tools.pause_looping_sounds = &pause_looping_sounds;
        tools.stop_named_sounds = &stop_named_sounds;
        tools.stop_all_voices = &StopAllVoices;
        (void)main_window::set_script_tools(tools);
    }
    camp::register_camp_hooks();
    // The camp's notices and questions open the screen's boxes on the camp's core.
    (void)camp::set_msgbox_openers({&Interface::open_camp_notice, &Interface::open_camp_query});
    // The battle's script functions join every new script state.
    (void)SetBattleScriptRegistrant(&battle::register_lua_functions);
    // The camp's unit figures read the screen's figure records.
    (void)camp::set_figure_finder(&camp_figure_record);
    // ... and show them as the screen's display puppets.
    (void)camp::set_figure_maker(&camp_figure_puppet);
    // The camp key in the dungeon opens the camp.
    camp::register_battle_links();
    // An aimed skill's preview points along the leader's facing with the screen's red arrow.
    (void)battle::set_preview_arrow_maker([](core::has_3d_t& layer, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                             float height) -> std::shared_ptr<void> {
        return Interface::make_arrow(layer, start, end, height);
    });
    // Ctrl with the camp key opens the demo story's shop instead.
    SetProgramGlobalsRegistrar(&register_program_globals);
    (void)SetGlobalHelperRegistrar(&dunvel::lua::RegisterGlobalHelpers);
    SetReleaseAllEffects(&ReleaseAllEffects);
    SetReleaseSceneModels(&Morph2DReleaseSceneModels);
    // A model shown, or its motion or expression played, is seen in the gallery.
    (void)SetSeenFlagHook([](const char* name) { (void)Title::SetMeFlag(name, true); });
    // The message window rebuilds its font and redraws its frame for the
    // configuration dialog's message page.
    (void)message_font::set_message_window_link({&ResetMessageFont, &UpdateMessageWindowAlpha});
    // The configuration dialog's voice page sets the story's per-character
    // voices and previews the line last heard of a character.
    (void)config::set_voice_page_link({&SetCharacterVoice, [](const char* key) -> std::string {
        for (int32_t row = 0; row < kVoiceEndRow; ++row) {
            const char* name = VoiceCharacterTable[row].registry_name;
            if (!name || !key || std::strcmp(name, key) != 0) continue;
            const auto& heard = VoiceSettings();
            const auto it = heard.find(row);
            return it == heard.end() ? std::string() : it->second;
        }
        return {};
    }});
    // The text-editor disguise reads its memo file in whatever encoding it was saved.
    (void)disguise::set_memo_reader(&system_menu::load_disguise_memo);
    // The network dialogs: the information page and the launcher page's
    // network group. The screenshot upload registers its dialog as it opens,
    // once the content that words it is mounted.
    info_page::RegisterInfoTemplate();
    login::RegisterLauncherTemplate();
    // The emergency dialog, the start dialog and the missing-runtime notice
    // before the main window.
    startup::services().dialogs = &startup::launch_dialogs();
    // The battle's hooks that cross its lines (its own rules are its defaults).
    register_battle_hooks();
}

}  // namespace dunvel::program
