#include "interface/battle_showcase.h"

#include "battle/system/system_run.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_presentation.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "data/sections.h"
#include "engine/core.h"
#include "engine/graphic_services.h"
#include "engine/has_3d.h"
#include "engine/log.h"
#include "engine/render_state.h"
#include "engine/scene_services.h"
#include "interface/hud/drawers.h"
#include "interface/actors/figure.h"
#include "interface/hud/hud_panels.h"
#include "interface/hud/hud_requests.h"
#include "interface/actors/moves.h"
#include "interface/actors/puppet_figure.h"
#include "interface/screen.h"
#include "puppet/articulated_body.h"
#include "ui/image_table.h"
#include "ui/widget_boxes.h"

#include <climits>
#include <cmath>
#include <memory>
#include <optional>

namespace dunvel::Interface {

namespace {

constexpr int32_t demo_floor = 1009;

// 0: not tried, 1: running, 2: could not be set up.
int g_state = 0;

// A jointed figure walking a circle beside the first actor, turning as it goes.
struct walker_t {
    std::shared_ptr<figure_i> figure;
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    float angle = 0.0f;
};
walker_t g_walker;

constexpr float walker_radius = 1.0f;
constexpr float walker_turn_rate = 0.8f;  // radians a second

void place_walker() {
    figure_i& f = *g_walker.figure;
    f.position = g_walker.centre + D3DXVECTOR3(std::cos(g_walker.angle), 0.0f, std::sin(g_walker.angle)) * walker_radius;
    // Facing along the circle, the way it walks.
    f.yaw = g_walker.angle + 3.1415927f;
    f.recompute();
}

void add_jointed_walker(screen_t& screen) {
    implement_t* implement = screen.facade().implement_raw;
    figure_factory_i* factory = figure_factory();
    if (!factory || implement->actors.empty()) return;
    figure_request_t request;
    request.kind = 'A';
    request.path = "DEMO";  // the figure table keys names upper-cased
    g_walker.figure = factory->make(implement->core, request);
    if (!g_walker.figure) return;
    const auto& [unit, actor] = *implement->actors.begin();
    g_walker.centre = actor->logical + D3DXVECTOR3(2.0f, 0.0f, 0.0f);
    g_walker.angle = 0.0f;
    place_walker();
    const bool walking = g_walker.figure->play_motion("RUN", 0.0);
    DebugPrintA("Showcase: a jointed walker beside actor %u (%s)", unit, walking ? "walking" : "standing");
}

void advance_walker(double elapsed) {
    if (!g_walker.figure) return;
    g_walker.angle = std::fmod(g_walker.angle + walker_turn_rate * static_cast<float>(elapsed), 6.2831855f);
    place_walker();
}

// Where the walker is drawn: the battle's 3D layer, with the floor's camera,
// is not drawn in the showcase, so the walker stands flat on the screen below
// the sprite walker's path, its circle seen from above at a slant.
constexpr float walker_screen_x = 200.0f, walker_screen_y = 580.0f;
constexpr float walker_pixels_across = 90.0f, walker_pixels_deep = 30.0f;  // per unit of the circle
constexpr float walker_screen_scale = 0.4f;

// Draws the walker in the 2D pass with its flat placement, mirrored while it
// walks leftwards, then gives it back the 3D placement its body keeps.
void draw_walker() {
    const auto* figure = dynamic_cast<const puppet_figure_t*>(g_walker.figure.get());
    const auto* body = figure ? dynamic_cast<const puppet::articulated_t*>(figure->puppet().raw->body.get()) : nullptr;
    articulated::CArticulated* f = body ? body->figure() : nullptr;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!f || !device) return;
    const D3DXVECTOR3 offset = figure->position - g_walker.centre;
    const bool mode3D = f->mode3D, flipH = f->flipH, visible = f->visible;
    const D3DXVECTOR3 position = f->position;
    const D3DXVECTOR2 scale = f->scale;
    f->mode3D = false;
    f->position = D3DXVECTOR3(walker_screen_x + offset.x * walker_pixels_across,
                              walker_screen_y - offset.z * walker_pixels_deep, 0.5f);
    f->scale = D3DXVECTOR2(walker_screen_scale, walker_screen_scale);
    f->flipH = std::sin(g_walker.angle) > 0.0f;  // the circle's tangent points left
    f->visible = true;
    f->matrixDirty = true;
    const articulated::Bounds b = f->GetBounds(nullptr, {});
    // The figure's depth pass tests against the depth buffer: what earlier
    // drawing (its own last frame among it) left there must not hide it.
    const D3DRECT area{static_cast<LONG>(std::floor(b.left)), static_cast<LONG>(std::floor(b.top)),
                       static_cast<LONG>(std::ceil(b.right)), static_cast<LONG>(std::ceil(b.bottom))};
    (void)device->Clear(1, &area, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    {
        const graphic::render_state_guard fog(D3DRS_FOGENABLE, FALSE);
        articulated::CExternalTransformRenderPreprocess3D context(std::nullopt, 128, b.left, b.top, b.right, b.bottom);
        f->Render(context, {1, 4});
    }
    f->mode3D = mode3D;
    f->flipH = flipH;
    f->visible = visible;
    f->position = position;
    f->scale = scale;
    f->matrixDirty = true;
    f->verticesDirty = true;
}

// Runs the first actor one cell to the right and flies it back, in the sub
// container, logging each leg as it ends.
void move_an_actor(screen_t& screen) {
    implement_t* implement = screen.facade().implement_raw;
    if (implement->actors.empty()) {
        DebugPrintA("Showcase: no actor to move");
        return;
    }
    const auto& [unit, actor] = *implement->actors.begin();
    const horizontal_t<int> home = actor->marker.cell;
    const horizontal_t<int> next{home.x + 1, home.y};
    const auto logged = [implement, unit = unit](const char* leg) {
        return std::make_shared<callback_t>(implement, [implement, unit, leg] {
            const auto moved = implement->find_actor(unit);
            if (!moved) return;
            DebugPrintA("Showcase: actor %u %s to cell (%d, %d) at (%g, %g, %g)", unit, leg, moved->marker.cell.x,
                        moved->marker.cell.y, moved->logical.x, moved->logical.y, moved->logical.z);
        });
    };
    implement->sub->push(make_run_command(implement, unit, next, 0.25))
        ->push(logged("ran"))
        ->push(make_fly_command(implement, unit, home, 0.5))
        ->push(logged("flew back"));
}

// The battle effect tables around the first actor, in the sub container: a
// fireball from it to the cell three to its right, a white flash, an item
// flying from there back to it, then a level-up sign and a popup of -12 over
// it, each logged as it starts.
void show_battle_effects(screen_t& screen) {
    implement_t* implement = screen.facade().implement_raw;
    if (implement->actors.empty()) return;
    const auto& [unit, actor] = *implement->actors.begin();
    const horizontal_t<int> a = actor->marker.cell;
    const h_rect_t<int> at_a{a.x, a.y, a.x + 1, a.y + 1}, at_b{a.x + 3, a.y, a.x + 4, a.y + 1};
    const horizontal_t<float> there{static_cast<float>(a.x + 3), static_cast<float>(a.y)};
    const horizontal_t<float> back{static_cast<float>(a.x), static_cast<float>(a.y)};
    const interface_t& ui = screen.facade();
    const auto logged = [implement](const char* what) {
        return std::make_shared<callback_t>(implement, [what] { DebugPrintA("Showcase: %s", what); });
    };
    implement->sub->push(ui.wait_time(1.0))
        ->push(logged("a fireball flies"))
        ->push(ui.effect(2, {at_a, 0}, 2, {there}, {}, {}, nullptr))
        ->push(ui.wait_time(0.5))
        ->push(logged("the screen flashes"))
        ->push(ui.effect(3, {at_a, 0}, 2, {}, {}, {}, nullptr))
        ->push(ui.wait_time(0.5))
        ->push(logged("an item flies back"))
        ->push(ui.effect(4, {at_b, 0}, 6, {back}, {}, {}, nullptr))
        ->push(ui.wait_time(0.7))
        ->push(logged("a level-up sign and a popup"))
        ->push(ui.levelup_effect(at_a, unit, true))
        ->push(ui.hp_popup(at_a, unit, -12.0, false));
}

// The HUD requests on the showcase's battle, in the sub container: a smoke
// aura rises around the first actor, a valet panel brings the DP gauge
// sliding in with two thirds of the maximum, and the alert blinks for six
// seconds, each logged as it starts.
void show_hud_requests(screen_t& screen) {
    implement_t* implement = screen.facade().implement_raw;
    if (implement->actors.empty()) return;
    const auto unit = static_cast<uint32_t>(implement->actors.begin()->first);
    const interface_t& ui = screen.facade();
    const auto logged = [implement](const char* what) {
        return std::make_shared<callback_t>(implement, [what] { DebugPrintA("Showcase: %s", what); });
    };
    const int32_t dp = dp_maximum_value() * 2 / 3;
    implement->sub->push(ui.wait_time(0.5))
        ->push(logged("an aura rises around the party"))
        ->push(ui.change_aura(unit, {1, 1.0f, 10.0f}, true))
        ->push(ui.wait_time(0.5))
        ->push(logged("the DP gauge slides in"))
        ->push(make_add_valet_cockpit_callback(ui, 0, 50, 5, 30.0, 40.0, {0, 0}, 0))
        ->push(make_dp_callback(ui, dp, false))
        ->push(ui.wait_time(0.5))
        ->push(logged("an alert blinks"))
        ->push(make_alert_callback(ui, true))
        ->push(ui.wait_time(6.0))
        ->push(make_alert_callback(ui, false));
}

// A band of the HUD: a solid box with a menu button image on it, sliding in
// from the left when the battle starts.
class showcase_band_t final : public movable_widgets_drawer_t {
public:
    showcase_band_t(const std::shared_ptr<showcase_band_t>& self, core::core_t* core)
        : movable_widgets_drawer_t(self, core, {-420.0f, 24.0f}) {
        band = add_widget(widget::make_solid_box({0.0f, 0.0f, 360.0f, 56.0f}, 0xC0203860));
        button = add_widget(widget::make_image_box(1021));
        button->set_position({336.0f, 16.0f});
    }
    std::shared_ptr<widget::solid_box_t> band;
    std::shared_ptr<widget::image_box_t> button;
};

bool set_up() {
    DebugPrintA("Showcase: a battle on demo floor %d", demo_floor);
    // The traveller, unit 10, who owns the shortcut keys.
    data::kdl_party_get().value = {10};
    if (battle::init_floor(demo_floor, false, 0, false) == 0) return false;
    if (!battle::initialize_battle(false, true)) return false;
    // Loading the floor makes the battle's 3D layer the field renderer's
    // stage callback; the floor is not drawn here, and the showcase's own
    // field keeps drawing without it.
    const scene_services::render_callback_t field_stages = scene_services::render_callback();
    const bool loaded = battle::load_stratum(false);
    (void)scene_services::set_render_callback(field_stages);
    if (!loaded) return false;
    if (!battle::set_player_script(INT32_MIN, INT32_MIN, 4)) return false;
    battle::system_t* system = battle::running_system();
    auto* screen = system ? dynamic_cast<screen_t*>(presentation_of(*system).screen.get()) : nullptr;
    if (!screen) return false;
    pre_shared::make_self<showcase_band_t>(&battle::core_of(*system))->move_to({24.0f, 24.0f}, false, false);
    add_jointed_walker(*screen);
    (void)screen->facade().wait_drive([system, screen] {
        DebugPrintA("Showcase: the battle's run callback");
        move_an_actor(*screen);
        show_battle_effects(*screen);
        show_hud_requests(*screen);
        battle::drive_main(*system);
    });
    return true;
}

}  // namespace

void advance_battle_showcase(double elapsed) {
    if (g_state == 0) {
        g_state = set_up() ? 1 : 2;
        if (g_state == 2) {
            DebugPrintA("Showcase: the battle could not be set up");
            battle::release_battle();
        }
    }
    battle::system_t* system = g_state == 1 ? battle::running_system() : nullptr;
    if (!system) return;
    advance_info info;
    info.dt = info.game_dt = elapsed;
    info.active = info.on_top = info.enabled = info.running = info.accept_input = 1;
    core::core_t& core = battle::core_of(*system);
    info.cursor = &core.cursor();
    core.inputters().dispatch(info);
    // The floor is not drawn, so its 3D layer is not stepped: it would set
    // its camera on the device under the showcase's own drawing.
    const advancer::node_t* layer = battle::layer_of(*system).implement_raw;
    auto& advancers = core.advancers();
    advancers.sort();
    advancers.walk([&](advancer::node_t& node) {
        if (&node != layer) node.advance(info);
    });
    advance_walker(elapsed);
}

const figure_i* battle_showcase_walker() { return g_walker.figure.get(); }

void draw_battle_showcase() {
    battle::system_t* system = g_state == 1 ? battle::running_system() : nullptr;
    if (!system) return;
    // Under the battle's HUD, as the figures of its 3D layer would be.
    draw_walker();
    draw::draw_core_2d(battle::core_of(*system).draw_nodes());
}

void release_battle_showcase() {
    g_walker = walker_t{};
    if (g_state == 1) battle::release_battle();
    g_state = 0;
}

}  // namespace dunvel::Interface
