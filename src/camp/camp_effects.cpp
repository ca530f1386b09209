/*
 * Runs and draws the camp's effects through one shared layer that lives only while it has work. A
 * request finds or makes the layer and raises its remaining time; each advance spends that time
 * and updates the effects, and when it runs out with the effect table empty the layer removes
 * itself. Drawing and placing effects both go through the same camera wrapper, so an effect is set
 * in the world with the matrices it is later drawn with.
 */
#include "camp/camp_effects.h"

#include "camp/solid_flash.h"

#include "data/camp_io.h"
#include "data/floor_tables.h"
#include "device/d3d_helpers.h"
#include "effect/catalogue/effect_creators.h"
#include "effect/effect.h"
#include "effect/effect_light.h"
#include "effect/effect_step.h"
#include "effect/vertex_mgr.h"
#include "engine/core_services.h"
#include "engine/graphic_services.h"
#include "engine/pre_shared.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dunvel::camp {

namespace camp_effects_detail {

constexpr double wide_aspect = 16.0 / 9.0;
constexpr double flourish_seconds = 10.0;
// Where the figure stands on the 1280 x 720 layout.
constexpr float figure_x = 1184.0f, figure_y = 684.0f;

// Holds the layer weakly, so the slot does not keep it alive: once the system's lists let go of
// it, the lock gives null and the next request makes a new one.
std::weak_ptr<effects_t>& layer_slot() {
    static std::weak_ptr<effects_t> layer;
    return layer;
}

// The camera the layer draws with, made on first use from the 3D camera.
struct effect_camera_t {
    D3DXMATRIX view{};
    D3DXMATRIX projection{};
};

effect_camera_t& effect_camera() {
    // Computed once per process, so a later change of the 3D camera or back buffer size does not
    // alter it.
    static effect_camera_t camera = [] {
        effect_camera_t c;
        const auto& d3d = graphic_services::d3d();
        D3DXVECTOR3 at = d3d.at;
        D3DXVECTOR3 back = d3d.eye - d3d.at;
        float distance = D3DXVec3Length(&back);
        // The negated test also catches a distance that is not a number; without a line of sight
        // the look-at matrix has no direction, so a fixed eye 100 up and 100 back from the origin
        // is taken.
        if (!(distance > 0.0f)) {
            at = {0.0f, 0.0f, 0.0f};
            back = {0.0f, 100.0f, -100.0f};
            distance = D3DXVec3Length(&back);
        }
        const double width = d3d.back_buffer_width ? double(d3d.back_buffer_width) : 1280.0;
        const double height = d3d.back_buffer_height ? double(d3d.back_buffer_height) : 720.0;
        const double aspect = width / height;
        const double fov = effect_camera_fov(aspect);
        // The eye moves along its line of sight so that a narrower field of
        // view frames what the default quarter-circle one would.
        const double scale = std::tan(std::numbers::pi / 8.0) / std::tan(fov / 2.0);
        // At 16:9 and the default 25 degrees, scale is 0.4142 / 0.2217, about 1.87, so the eye
        // stands 1.87 times as far from its target.
        const D3DXVECTOR3 eye = at + back * float(scale);
        const D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
        D3DXMatrixLookAtLH(&c.view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&c.projection, float(fov), float(aspect), 1.0f, 2000.0f);
        return c;
    }();
    return camera;
}

IDirect3DDevice9* device() { return graphic_services::d3d().device; }

void draw_pass(int32_t pass) {
    FlushBatch();
    if (IDirect3DDevice9* d = device()) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
    }
    (void)DrawEffectPass(pass, 0xFFFFFFFFu);
}

// Two rising effects at the figure's place.
void flourish_step(const D3DVIEWPORT9& viewport, const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    static const float scale = float(data::config_number(72, 5.0) * 0.4);
    const double layout = graphic_services::settings().screen_scale;
    const float sx = float(figure_x * layout) + float(viewport.X);
    const float sy = float(figure_y * layout) + float(viewport.Y);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 projected;
    // Projecting the world origin is done only for its depth; unprojecting the figure's pixel at
    // that depth gives the world point that shows up there.
    D3DXVec3Project(&projected, &origin, &viewport, &projection, &view, &identity);
    const D3DXVECTOR3 screen{sx, sy, projected.z};
    D3DXVECTOR3 world;
    D3DXVec3Unproject(&world, &screen, &viewport, &projection, &view, &identity);
    for (const D3DCOLOR colour : {D3DCOLOR(0xC8C83232u), D3DCOLOR(0xC8C85032u)}) {
        EffectParam record;
        record.position = world;
        record.scale = {scale, scale, scale};
        EffectCreatorArgs args;
        args.colours[0] = colour;
        args.values[0] = 1.0f;
        args.ints[0] = 1;
        args.ints[1] = 5;
        (void)CreateEffectBy(EffectCreator::CUpper, record, args);
    }
}

}  // namespace camp_effects_detail

using namespace camp_effects_detail;

effects_t::effects_t() : advancer::node_t(0), draw::node_t(order, 1.0f) {}

void effects_t::advance(const advance_info& info) {
    const double dt = info.running ? info.dt : 0.0;
    remaining -= dt;
    if (remaining > 0.0) {
        RefreshEffectView();
        efEffect::ApplyEffectLights();
        (void)UpdateAllEffects(dt);
        SetEffectViewValid(false);
        return;
    }
    const std::vector<CEffect*>& entries = GetEffectTable().entries;
    // Time is up but effects remain in the table: the layer gets one more second, so 0.01 left and
    // a step of 0.02 ends at 1.0 rather than in removal.
    if (std::any_of(entries.begin(), entries.end(), [](const CEffect* e) { return e != nullptr; })) {
        remaining = 1.0;
        return;
    }
    // The last reference may be the keep-alive list's: hold on until the call returns.
    const std::shared_ptr<effects_t> hold = shared_self();
    (void)suicider::suicide(*this);
}

void effects_t::draw(const draw::draw_context&) {
    with_effect_camera([](const D3DVIEWPORT9&, const D3DXMATRIX&, const D3DXMATRIX&) {
        IDirect3DDevice9* d = device();
        if (!d) return;
        // draw_pass resets the world transform, so it is saved with the material and both are put
        // back after the passes.
        D3DMATERIAL9 material{};
        (void)d->GetMaterial(&material);
        D3DMATRIX world{};
        (void)d->GetTransform(D3DTS_WORLD, &world);
        {
            RenderStateGuard<D3DRS_FOGENABLE> fog(FALSE);
            RenderStateGuard<D3DRS_LIGHTING> lighting(FALSE);
            RenderStateGuard<D3DRS_SPECULARENABLE> specular(FALSE);
            RenderStateGuard<D3DRS_ALPHAREF> reference(8);
            RenderStateGuard<D3DRS_ALPHABLENDENABLE> blend(TRUE);
            RefreshEffectView();
            efEffect::ApplyEffectLights();
            {
                RenderStateGuard<D3DRS_ZENABLE> z(TRUE);
                RenderStateGuard<D3DRS_ZWRITEENABLE> write(TRUE);
                RenderStateGuard<D3DRS_ALPHABLENDENABLE> opaque(FALSE);
                draw_pass(0);
            }
            // Passes 6, 2 and 5 blend over pass 0 in this order with the depth test off, so depth
            // does not hide them.
            RenderStateGuard<D3DRS_ZENABLE> z(FALSE);
            RenderStateGuard<D3DRS_ZWRITEENABLE> write(FALSE);
            RenderStateGuard<D3DRS_ALPHABLENDENABLE> blended(TRUE);
            for (const int32_t pass : {6, 2, 5}) draw_pass(pass);
        }
        (void)d->SetTransform(D3DTS_WORLD, &world);
        (void)d->SetMaterial(&material);
    });
}

std::shared_ptr<effects_t> make_effects(system_t& system) {
    return make_and_place<effects_t>([&system](const std::shared_ptr<effects_t>& layer) {
        (void)system.advancers().push(layer);
        (void)system.draw_nodes().push(layer);
        suicider::adopt(system.keep_alive(), layer);
    });
}

std::shared_ptr<effects_t> effect_layer() { return layer_slot().lock(); }

std::shared_ptr<effects_t> ensure_effect_layer(system_t& system, double duration) {
    std::shared_ptr<effects_t> layer = layer_slot().lock();
    // A layer that some pointer still holds but that has lost its owner no longer serves, so it is
    // replaced too.
    if (!layer || !layer->owner()) {
        layer = make_effects(system);
        layer_slot() = layer;
        system.effects_used = true;
    }
    // Requests only lengthen the time: 7 seconds left and a request for 3 stays 7, a request for
    // 10 gives 10.
    layer->remaining = std::max(layer->remaining, duration);
    return layer;
}

double effect_camera_fov(double aspect) {
    double fov = data::config_number(71, 25.0) * std::numbers::pi / 180.0;
    // A 4:3 screen widens 25 degrees to 25 * 1.778 / 1.333, about 33.3; 16:9 and wider keep the
    // configured angle.
    if (aspect > 0.0 && aspect < wide_aspect) fov *= wide_aspect / aspect;
    return fov;
}

void with_effect_camera(const effect_camera_callback_t& callback) {
    if (!callback) return;
    IDirect3DDevice9* d = device();
    const effect_camera_t& camera = effect_camera();
    D3DVIEWPORT9 viewport{0, 0, 1280, 720, 0.0f, 1.0f};
    // Without a device the callback still runs, with the 1280 x 720 viewport, and there is no
    // state to restore.
    if (!d) {
        callback(viewport, camera.view, camera.projection);
        return;
    }
    (void)d->GetViewport(&viewport);
    D3DMATRIX saved_view{}, saved_projection{};
    (void)d->GetTransform(D3DTS_VIEW, &saved_view);
    (void)d->GetTransform(D3DTS_PROJECTION, &saved_projection);
    (void)d->SetTransform(D3DTS_VIEW, &camera.view);
    (void)d->SetTransform(D3DTS_PROJECTION, &camera.projection);
    (void)d->SetViewport(&viewport);
    callback(viewport, camera.view, camera.projection);
    (void)d->SetTransform(D3DTS_PROJECTION, &saved_projection);
    (void)d->SetTransform(D3DTS_VIEW, &saved_view);
}

void play_flourish(system_t& system) {
    (void)make_solid_flash(system);
    // In a dungeon the flourish is the flash and three sounds, and no layer is made.
    if (system.io_ref && system.io_ref->is_in_dungeon()) {
        for (const char* name : {"ef064", "ef109", "ef802"}) core_services::sound().play(name, 1.0f);
        return;
    }
    (void)ensure_effect_layer(system, flourish_seconds);
    with_effect_camera(flourish_step);
}

}  // namespace dunvel::camp
