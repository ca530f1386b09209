/*
 * Shows one field map in a small window, seen from a camera that circles it, with a figure's
 * shadow laid on the ground. Loading builds the figure and then takes a map that is already loaded
 * or loads its own; advancing only turns the camera angle. Drawing sets camera and lights, runs
 * the whole field pass and adds the shadow last, because it blends with the ground already drawn.
 */
#include "app/showcase/showcase_field.h"

#include "device/d3d_helpers.h"
#include "engine/graphic_services.h"
#include "app/showcase/showcase_window.h"
#include "engine/render_state.h"
#include "field/draw_pass.h"
#include "field/field_render.h"
#include "field/field_settings.h"
#include "field/field_map.h"
#include "engine/has_3d.h"
#include "engine/view_snapshot.h"
#include "puppet/implement.h"

#include <algorithm>
#include <cmath>

namespace dunvel::startup {

namespace {

constexpr char kPath[] = "mesh\\map\\field02\\field02.x";
constexpr char kSettings[] = "mesh\\map\\field02\\field02_env.txt";
// Covers x 880 to 1240 and y 20 to 240. The viewport, the aspect ratio and the field pass's
// rectangle all come from this value, so the window is moved or resized here alone.
constexpr D3DVIEWPORT9 kWindow = {880, 20, 360, 220, 0.0f, 1.0f};
constexpr float kTurnPerSecond = 0.15f;  // radians
constexpr char kFigure[] = "UNIT\\CH001";
constexpr float kShadowSize = 4.0f;
}  // namespace

// The scene keeps pointers to the two members declared before it, and the figure one to the scene.
// Members are destroyed in reverse order, so the figure goes while all of them still exist; keep
// this order.
struct showcase_field_t::figure_stage_t {
    render::container_t renders;
    core::has_3d_t::shadow_list_t shadows;
    puppet::figure_scene_t scene{nullptr, &renders, &shadows};
    std::unique_ptr<puppet::puppet_t> figure;
    int frame = 0;

    // The figure placed for this frame's view, then its shadow drawn the way
    // the 3D layer draws ground shadows: subtracted from the ground.
    void draw() {
        // The field's passes leave the whole screen's viewport behind.
        graphic::viewport_guard window(kWindow);
        graphic::view_snapshot_t& view = graphic::shared_view_snapshot();
        // Refreshed before prepare_all receives it, so the figure is prepared for the present view
        // and not an older one.
        graphic::refresh_view_snapshot(view);
        const render::prepare_info_t info{&view};
        renders.prepare_all(info);
        graphic::blend_ex_guard saved_blend_ex;
        // The old blend state is captured before the preset overwrites it; the other way round,
        // the guard would hold the preset.
        graphic::capture_blend_ex(saved_blend_ex);
        graphic::apply_blend_ex_preset(3);
        graphic::blend_guard saved_blend;
        graphic::capture_blend(saved_blend);
        graphic::apply_blend_preset(6);
        // The guards are named locals so that they last through the shadow loop below; an unnamed
        // one would end on its own line.
        graphic::render_state_guard alpha_blend(D3DRS_ALPHABLENDENABLE, 1);
        graphic::render_state_guard alpha_test(D3DRS_ALPHATESTENABLE, 0);
        graphic::render_state_guard lighting(D3DRS_LIGHTING, 0);
        graphic::render_state_guard z_func(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        graphic::render_state_guard z(D3DRS_ZENABLE, 1);
        // The shadow is tested against the ground's depth but leaves the depth buffer as it was.
        graphic::render_state_guard z_write(D3DRS_ZWRITEENABLE, 0);
        graphic::texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        graphic::texture_stage_state_guard colour_arg1(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        graphic::texture_stage_state_guard colour_arg2(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        graphic::texture_stage_state_guard alpha_arg1(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        graphic::texture_stage_state_guard alpha_arg2(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        const render::pass_info_t pass{&view, 0, ++frame, false, false};
        // The list holds weak references: one whose shadow is gone fails to lock and is skipped.
        for (const auto& weak : shadows)
            if (const auto shadow = weak.lock()) shadow->draw(pass);
    }
};

showcase_field_t::showcase_field_t() = default;

showcase_field_t::~showcase_field_t() {
    figure_.reset();
    if (map_) map_->Release();
}

void showcase_field_t::load() {
    // Calling again after success does nothing. After a failed load map_ is null, so another call
    // retries the map while the figure already built is kept.
    if (map_) return;
    if (!figure_) {
        figure_ = std::make_unique<figure_stage_t>();
        figure_->figure = std::make_unique<puppet::puppet_t>(&figure_->scene, 'S', string_t(kFigure), 1.0f, false);
        figure_->figure->raw->set_shadow(nullptr, kShadowSize, 100.0f);
    }
    if (field::CFieldMap* shared = field::FindFieldMap(kPath)) {
        // Takes a reference of its own on the shared map, which the destructor's Release gives
        // back.
        shared->AddRef();
        map_ = shared;
        return;
    }
    map_ = new field::CFieldMap();
    std::unique_ptr<field::CXFileExtend> extension = field::OpenMaterialExtension(kPath);
    if (!map_->Load(kPath, extension.get(), 0, nullptr, false, D3DXMESH_MANAGED)) {
        // Gives up the reference made by new; the null pointer then makes draw return at once.
        map_->Release();
        map_ = nullptr;
        return;
    }
    settings_.Reset();
    (void)field::LoadFieldSettings(&settings_, kSettings);  // the defaults without the file
}

// The figure can exist without a map, because load builds it first.
puppet::implement_t* showcase_field_t::figure() const {
    return figure_ && figure_->figure ? figure_->figure->raw : nullptr;
}

void showcase_field_t::advance(double elapsed) {
    // Wrapping at two pi keeps the angle small, so the float does not lose precision over a long
    // run. At 0.15 radians a second one circle takes about 42 seconds.
    angle_ = std::fmod(angle_ + kTurnPerSecond * static_cast<float>(elapsed), 6.2831855f);
}

void showcase_field_t::draw() const {
    if (!map_) return;
    const showcase_window_scope scope(kWindow);
    if (!scope.active()) return;
    IDirect3DDevice9* device = scope.device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101830u, 1.0f, 0);
    // At angle 0 the eye is at (0, 11, -13), after a quarter turn at (13, 11, 0): always 13 from
    // the y axis and 11 up.
    const D3DXVECTOR3 eye(13.0f * std::sin(angle_), 11.0f, -13.0f * std::cos(angle_));
    D3D_SetViewLookAt(eye, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    D3D_SetPerspective(0.9f, static_cast<float>(kWindow.Width) / static_cast<float>(kWindow.Height), 1.0f, 100.0f);
    // The field's own light and ambient colour; the window's scope puts
    // light 0 and the states back.
    FieldViewSettings lit = settings_;
    // Slots 1 to 7 are switched off in the copy alone; RenderField below still receives the
    // unchanged settings_.
    for (int i = 1; i < 8; ++i) lit.lightEnabled[i] = 0;
    ApplyFieldLights(lit);
    ApplyAmbient(lit);
    // These five are given no value to set. They stand before the field pass and last until draw
    // returns, so they cover the figure's drawing as well.
    graphic::render_state_guard stencil(D3DRS_STENCILENABLE);
    graphic::render_state_guard shade(D3DRS_SHADEMODE);
    graphic::render_state_guard alpha_ref(D3DRS_ALPHAREF);
    graphic::render_state_guard alpha_func(D3DRS_ALPHAFUNC);
    graphic::render_state_guard clipping(D3DRS_CLIPPLANEENABLE);
    // The whole frame: water with its reflection and sky, the background
    // panorama, shadows and glare, inside the window.
    const RECT rect{static_cast<LONG>(kWindow.X), static_cast<LONG>(kWindow.Y),
                    static_cast<LONG>(kWindow.X + kWindow.Width), static_cast<LONG>(kWindow.Y + kWindow.Height)};
    (void)field::RenderField(nullptr, &settings_, &rect, map_);
    if (figure_) figure_->draw();
}

}  // namespace dunvel::startup
