// The battle services the screen module offers the battle system: the screen
// maker, the input resample, the image-cache setting and the operation
// guide; and the operation guide the data layer hides when the game data are
// reset. Console, help balloons, light directions and voices belong to
// modules that register their own answers; here they answer "none". The
// always-skip setting is read live through the program's registered reader.
#include "battle/system/system_services.h"
#include "device/texture_file_cache.h"
#include "data/game_services.h"
#include "engine/hook_slot.h"
#include "engine/input_services.h"
#include "interface/boxes/operation_guide.h"
#include "interface/screen.h"

namespace dunvel::Interface {

namespace {

dunvel::hook_slot<skip_setting_fn> g_skip_setting{"interface/screen.skip_setting"};

class battle_services_t final : public battle::services_i {
public:
    std::shared_ptr<battle::screen_i> make_screen(battle::system_t& system) override {
        return Interface::make_screen(system);
    }
    bool console_open() override { return false; }
    void refresh_key_state() override { input_services::devices().RefreshKeyState(); }
    bool image_cache_enabled() override { return EnableImageCache != 0; }
    void refresh_light_directions() override {}
    void hide_operation_guide() override { Interface::hide_operation_guide(); }
    bool always_skip() override { return g_skip_setting.call_or(false); }
    bool clear_help_balloon() override { return false; }
    void voice_candidates(const battle::unit::unit_t&, std::vector<uint32_t>&) override {}
};

class guide_hud_t final : public data::hud_i {
public:
    void hide_operation_guide() override { Interface::hide_operation_guide(); }
    void clear_operation_guide_drawers() override { operation_guide_drawers().clear(); }
};

}  // namespace

data::hud_i* register_guide_hud() {
    static guide_hud_t hud;
    return data::set_hud(&hud);
}

skip_setting_fn set_skip_setting(skip_setting_fn reader) { return g_skip_setting.set(reader); }

battle::services_i* register_battle_services() {
    static battle_services_t services;
    return battle::set_services(&services);
}

}  // namespace dunvel::Interface
