// The program: parses its options, points the layer at the content folder
// and runs start-up, the main loop and shutdown.
//
//   trelvash [--headless] [--frames N] [--data DIR] [--help]
//
//   --headless  no window on the screen; frames go to the offscreen target
//   --frames N  end after N frames as if the window had been closed
//   --data DIR  the content folder (default: the executable's folder)
//   --help      print the usage and end
// A refused command line prints why and the usage and ends with code 2.
#include "app/sound_showcase.h"
#include "effect/effect_resource.h"
#include "app/settings.h"
#include "app/startup.h"
#include "battle/events/npc_visibility.h"
#include "battle/main/bt_guide.h"
#include "camp/camp_bindings.h"
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "battle/floor/data_hooks.h"
#include "battle/floor/grid_showcase.h"
#include "battle/main/key_echo.h"
#include "data/data_hooks.h"
#include "data/item.h"
#include "device/input_devices.h"
#include "device/key_names.h"
#include "effect/effect_step.h"
#include "effect/skills/skill_creators.h"
#include "engine/log.h"
#include "field/field_map.h"
#include "interface/battle_showcase.h"
#include "interface/msgbox_forms.h"
#include "interface/puppet_figure.h"
#include "interface/screen.h"
#include "engine/lua_glue.h"
#include "engine/process.h"
#include "morph2d/app/mapp_host.h"
#include "ui/image_table.h"
#include "platform/win32.h"
#include "script/LuaScript.h"
#include "script/scene_reset.h"
#include "script/script_registration.h"
#include "system/system_registration.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::u16string from_utf8(const std::string& text) {
    const int n = MultiByteToWideChar(65001, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(65001, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string executable_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// The battle's operation guides name keys and pads through the input devices.
class input_names final : public dunvel::btText::input_names_i {
public:
    std::string key_display_name(uint32_t virtual_key) override { return GetKeyNameByVk(virtual_key); }
    bool generic_pad_in_use() override {
        const DIApp* input = DIApp::instance();
        return input && input->pad_device && !input->xinput_record;
    }
};

// The showcase's scenes: the floor highlights over a small floor, and a
// battle on the demo floor whose screen reports to the log.
void advance_showcase_scenes(double elapsed) {
    dunvel::battle::advance_grid_showcase(elapsed);
    dunvel::Interface::advance_battle_showcase(elapsed);
}
void draw_showcase_scenes() {
    dunvel::battle::draw_grid_showcase();
    dunvel::Interface::draw_battle_showcase();
}
void release_showcase_scenes() {
    dunvel::Interface::release_battle_showcase();
    dunvel::battle::release_grid_showcase();
}

// "demo_showcase": the demo story's way to open the showcase over itself. A
// global of this program's own, outside the script API.
int demo_showcase(lua_State*) {
    dunvel::startup::PushSoundShowcase();
    const auto& stack = ProcessStack();
    const char* below = stack.size() >= 2 ? stack[stack.size() - 2]->name.c_str() : "";
    DebugPrintA("Showcase: opened on top, over \"%s\"", below);
    return 0;
}

void register_demo_globals(lua_State* state) { dunvel::lua::set_global_function(state, "demo_showcase", &demo_showcase); }

}  // namespace

namespace {

// Item names find their icon numbers in the interface's image table.
class image_table_toolkit_t final : public dunvel::data::gui_toolkit_i {
public:
    bool find_user_icon_record(int32_t id, int32_t& icon) override {
        const dunvel::imageinf_t record = dunvel::find_image_record(id);
        if (!record) return false;
        icon = record.icon();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    dunvel::startup::command_line_t line = dunvel::startup::ParseCommandLine(argc, argv);
    if (line.exit_code >= 0) {
        std::fputs(line.message.c_str(), line.exit_code == 0 ? stdout : stderr);
        return line.exit_code;
    }
    line.options.register_module_hooks = [] {
        dunvel::data::register_data_reset_hooks();
        static image_table_toolkit_t toolkit;
        (void)dunvel::data::set_gui_toolkit(&toolkit);
        dunvel::battle::register_battle_data_hooks();
        // The battle system makes its screen through the screen module.
        (void)dunvel::Interface::register_battle_services();
        // The camp toggles the always-skip setting; the battle reads it live.
        (void)dunvel::Interface::set_skip_setting([] { return dunvel::settings::Settings().BtlSkipEnable != 0; });
        (void)dunvel::battle::logic::register_npc_visibility();
        // Its actors stand as figures of the figure engine.
        (void)dunvel::Interface::register_puppet_figures();
        RegisterEffectScene();
        efEffect::RegisterSkillEffectCreators();
        dunvel::field::RegisterFieldScene();
        // Effect meshes load as the field scene's field maps.
        dunvel::effect_mesh_services::use_field_scene();
        static input_names names;
        dunvel::btText::set_input_names(&names);
        // The showcase also logs the key-configuration actions that fire.
        dunvel::startup::SetShowcaseInputHook(&dunvel::battle::echo_key_actions);
        // And its scenes.
        dunvel::startup::SetShowcaseSceneHooks(
            {&advance_showcase_scenes, &draw_showcase_scenes, &release_showcase_scenes});
        // The story starts the game; it opens the showcase itself.
        RegisterScriptServices();
        RegisterMorph2DStartup();
        RegisterSystemServices();
        dunvel::camp::register_camp_hooks();
        // The camp's notices and questions open the screen's boxes on the camp's core.
        (void)dunvel::camp::set_msgbox_openers({&dunvel::Interface::open_camp_notice, &dunvel::Interface::open_camp_query});
        dunvel::camp::register_script_bindings();
        // The camp key in the dungeon opens the camp.
        dunvel::camp::register_battle_links();
        SetProgramGlobalsRegistrar(&register_demo_globals);
        SetReleaseAllEffects(&ReleaseAllEffects);
        SetReleaseSceneModels(&Morph2DReleaseSceneModels);
    };
    std::string data = line.data.empty() ? executable_folder() : line.data;
    char resolved[PATH_MAX];
    if (realpath(data.c_str(), resolved)) data = resolved;
    platform::set_program_folder(from_utf8(data));
    // Ctrl+C and a plain kill end the run as closing the window does, so the
    // next start does not take it for a crash.
    dunvel::startup::InstallCloseSignals();
    return dunvel::startup::WinMain(nullptr, line.options);
}
