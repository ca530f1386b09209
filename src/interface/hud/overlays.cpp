/*
 * Runs the passing effects over the battle screen: a shade with a hole in it, a fade of the
 * cockpit's drawers, a dimming of the scene, full-screen images and a particle scene. The timed
 * ones move an opacity or level in advance() by the step's dt and stand still while info.running
 * is false. Outside code holds them open or closed through weak tokens or flags such as shown and
 * pulse; once the hold ends they finish their fade and leave through suicider if something owns
 * them.
 */
#include "interface/hud/hud_nodes.h"

#include "data/bt_config.h"
#include "device/dsound_device.h"
#include "effect/scene_particles.h"
#include "engine/graphic_services.h"
#include "engine/has_3d.h"
#include "engine/render_state.h"
#include "engine/string.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/hud/sound_release.h"
#include "interface/actors/speech.h"

#include <algorithm>
#include <cmath>

namespace dunvel::Interface {

namespace {

// The screen area in back-buffer pixels and the display scale: the design
// screen fitted into the back buffer and centred.
struct area_t {
    float scale, left, top, right, bottom;
};
// A back buffer size of zero counts as the design size, so the scale does not become zero. With
// 1920 x 1200 the scale is min(1.5, 1.67) = 1.5, left is 0 and top is (1200 - 1080) / 2 = 60.
area_t screen_area() {
    const auto& device = graphic_services::d3d();
    const double bw = device.back_buffer_width ? device.back_buffer_width : 1280.0;
    const double bh = device.back_buffer_height ? device.back_buffer_height : 720.0;
    const double s = std::min(bw / 1280.0, bh / 720.0);
    const double l = (bw - 1280.0 * s) / 2.0, t = (bh - 720.0 * s) / 2.0;
    return {static_cast<float>(s), static_cast<float>(l), static_cast<float>(t), static_cast<float>(l + 1280.0 * s),
            static_cast<float>(t + 720.0 * s)};
}

// Null when there is no core or the core has no 3D part, so callers test one pointer.
core::has_3d_t::implement_t* layer_of(core::core_t* core) {
    core::has_3d_t* three_d = core ? core->three_d() : nullptr;
    return three_d ? three_d->implement_raw : nullptr;
}

// Dims red, green and blue and keeps the alpha byte. Adding 0.5 before truncating rounds to the
// nearest step: a channel of 200 at level 0.3 gives 140.5 and ends as 140. The clamp keeps an odd
// level from spilling into a neighbouring channel.
uint32_t scaled_ambient(uint32_t colour, double level) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const double c = static_cast<double>((colour >> shift) & 0xFFu);
        const auto v = static_cast<int32_t>(std::trunc((1.0 - level) * c + 0.5));
        out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// The box is centred on (640, 360), the middle of the design screen. Without a core it is still
// returned but joins no draw list.
std::shared_ptr<widget::image_box_t> full_screen_box(core::core_t* core, int32_t image, draw::priority_id priority) {
    auto box = std::make_shared<widget::image_box_t>(image, D3DXVECTOR2{640.0f, 360.0f}, 0.0);
    box->set_order(priority, 1.0f);
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(box));
    return box;
}

}  // namespace

// The entries are weak, so each counts only while its token is kept alive elsewhere. Expired ones
// stay until trimmed, as loss_t::set does from the end.
std::vector<std::weak_ptr<const void>>& hud_hidden_tokens() {
    static std::vector<std::weak_ptr<const void>> tokens;
    return tokens;
}

// -------------------------------------------------------------------- scope

scope_t::scope_t(implement_t* owner, int32_t kind, bool immediate)
    : draw::node_t(priority_id, 1.0f),
      owner(owner),
      hole(make_picture_texture("battle\\hole")),
      opacity(immediate ? 1.0 : 0.0),
      kind(kind) {
    // The half extents are worked out once, in back-buffer pixels, and layout() reuses them. A
    // higher kind gives a larger hole set lower on the screen: kind 2 at scale 1 has d = 200 and
    // reaches 220 pixels sideways and 193.2 up and down.
    const float scale = screen_area().scale;
    float d = 80.0f * scale;
    if (kind <= 0) {
        half_width = half_height = d;
        centre_y = 0.43f;
    } else if (kind == 1) {
        d = 140.0f * scale;
        half_width = half_height = d;
        centre_y = 0.4475f;
    } else if (kind == 2) {
        d = 200.0f * scale;
        half_width = d * 1.1f;
        half_height = d * 0.966f;
        centre_y = 0.465f;
    } else if (kind == 3) {
        d = 260.0f * scale;
        half_width = d * 1.2f;
        half_height = d * 0.933f;
        centre_y = 0.4825f;
    } else {
        d = 320.0f * scale;
        half_width = d * 1.3f;
        half_height = d * 0.9f;
        centre_y = 0.5f;
    }
    // The 16 vertices form a 4 x 4 grid of nine cells with the hole in the middle one. Texture
    // coordinates change only between the two inner lines, so an outer cell keeps at least one
    // coordinate constant and stretches the picture's border outwards.
    for (size_t i = 0; i < vertices.size(); ++i) {
        screen_vertex_t& v = vertices[i];
        const size_t row = i / 4, column = i % 4;
        v = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, column < 2 ? 0.0f : 1.0f, row < 2 ? 0.0f : 1.0f};
    }
    layout(vertices, 0.0f, 0.0f);
}

void scope_t::layout(vertices_t& set, float dx, float dy) const {
    const area_t a = screen_area();
    const float cx = a.left + (a.right - a.left) * centre_x + dx;
    const float cy = a.top + (a.bottom - a.top) * centre_y + dy;
    // Direct3D 9 puts pixel centres on whole coordinates, so edges are rounded and then moved back
    // half a pixel to line texels up with pixels.
    const float x1 = round_half_even(cx - half_width) - 0.5f, x2 = round_half_even(cx + half_width) - 0.5f;
    const float y1 = round_half_even(cy - half_height) - 0.5f, y2 = round_half_even(cy + half_height) - 0.5f;
    // If the hole reaches past the screen area, the outer line moves out with it. Without min and
    // max the lines would cross and the outer cells would fold over the hole.
    const float xs[4] = {std::min(a.left - 0.5f, x1), x1, x2, std::max(a.right - 0.5f, x2)};
    const float ys[4] = {std::min(a.top - 0.5f, y1), y1, y2, std::max(a.bottom - 0.5f, y2)};
    for (size_t i = 0; i < set.size(); ++i) {
        set[i].x = xs[i % 4];
        set[i].y = ys[i / 4];
    }
}

// Fades by three units a second, so a full change takes a third of a second.
void scope_t::advance(const advance_info& info) {
    if (!info.running) return;
    while (!targets.empty() && targets.back().expired()) targets.pop_back();
    // Trimming works from the end, so a dead entry can remain below a live one. A list that still
    // has entries here ends in a live one, and that is what keeps the scope open.
    if (targets.empty()) {
        opacity -= 3.0 * info.dt;
        if (opacity <= 0.0 && owned()) suicider::suicide(*this);
        return;
    }
    if (opacity < 1.0) opacity = std::min(1.0, opacity + 3.0 * info.dt);
}

void scope_t::draw(const draw::draw_context&) {
    // The vertex colour is black with an alpha of at most 0x60 = 96; opacity 0.5 gives 48. The
    // clamp also covers an opacity below zero, which advance() leaves when nothing owns the node.
    const auto alpha = static_cast<int32_t>(std::clamp(static_cast<double>(0x60) * opacity, 0.0, 255.0));
    if (alpha == 0) return;
    const uint32_t colour = static_cast<uint32_t>(alpha) << 24;
    IDirect3DDevice9* device = graphic_services::d3d().device;
    if (!device) return;
    graphic::sampler_filter_guard filter(D3DTEXF_LINEAR);
    graphic::blend_guard blend;
    // Captured before the preset below replaces the current blend state.
    graphic::capture_blend(blend);
    graphic::apply_blend_preset(1);
    graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    graphic::texture_guard bound(0, hole.get());

    // Two triangles for each of the nine cells, over vertices numbered row by row.
    static constexpr uint16_t indices[54] = {
        0, 1, 5, 5, 4, 0,  1, 2, 6,  6,  5, 1,  2,  3,  7,  7,  6,  2,  4,  5,  9,  9,  8,  4,  5,  6, 10,
        10, 9, 5, 6, 7, 11, 11, 10, 6, 8, 9, 13, 13, 12, 8, 9, 10, 14, 14, 13, 9, 10, 11, 15, 15, 14, 10};
    const auto submit = [&](vertices_t& set) {
        for (screen_vertex_t& v : set) v.colour = colour;
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 18, indices, D3DFMT_INDEX16, set.data(),
                                       sizeof(screen_vertex_t));
    };
    // saved is a copy that may be shifted, while vertices keeps the resting layout. It is made on
    // a draw without a live regard target; once a target appears, the copy follows
    // project_actors() until the offset is back at zero. A scope that has had a target since its
    // first draw has no copy and stays at rest.
    const bool regard = owner && !owner->regard_target.expired();
    if (!regard && !saved) saved = std::make_unique<vertices_t>(vertices);
    if (!regard || saved) {
        std::array<float, 2> offset{0.0f, 0.0f};
        if (regard && owner) offset = owner->project_actors();
        if (offset[0] != 0.0f || offset[1] != 0.0f) {
            layout(*saved, offset[0], offset[1]);
            submit(*saved);
            return;
        }
        // Ends the following: later draws skip project_actors() until the target has been lost
        // again.
        if (regard) saved.reset();
    }
    submit(vertices);
}

// The draw list entry is made here. Without an owner there is no core, and the scope is returned
// without one.
std::shared_ptr<scope_t> make_scope(implement_t* owner, int32_t kind, bool immediate) {
    core::core_t* core = owner ? owner->core : nullptr;
    auto made = make_overlay<scope_t>(core, owner, kind, immediate);
    if (core) core->draw_nodes().push(std::static_pointer_cast<draw::node_t>(made));
    return made;
}

// --------------------------------------------------------------------- loss

loss_t::loss_t(cockpit_t* owner) {
    if (owner) cockpit = owner->weak_from_this();
}

void loss_t::apply() {
    const auto live = cockpit.lock();
    if (!live) return;
    // Missing and expired drawers arrive as null. A drawer that already has this value is skipped,
    // which saves a needless update_loss().
    const auto touch = [this](has_update_loss_t* drawer) {
        if (!drawer || drawer->loss == opacity) return;
        drawer->loss = opacity;
        drawer->update_loss();
    };
    touch(live->pc_drawer.get());
    touch(live->mp_drawer.get());
    touch(live->tp_drawer.get());
    touch(live->dp_drawer.lock().get());
    for (const auto& [key, panel] : live->valet_panels) touch(panel.lock().get());
}

// hide_token is the wanted state: it exists while the drawers should be hidden, and advance()
// takes the direction of the fade from it. An opacity of 1 is fully shown.
void loss_t::set(bool show, bool immediate) {
    if (show) {
        hide_token.reset();
    } else if (!hide_token) {
        // Reached only on the change from shown to hidden. A repeated hide keeps the token already
        // listed, so the list gets no duplicates.
        hide_token = std::make_shared<int32_t>(0);
        if (!cockpit.expired()) {
            auto& tokens = hud_hidden_tokens();
            while (!tokens.empty() && tokens.back().expired()) tokens.pop_back();
            tokens.push_back(hide_token);
            if (auto live = cockpit.lock(); live && live->implement) live->implement->release_party_gauges();
        }
    }
    if (immediate) opacity = show ? 1.0 : 0.0;
    apply();
}

// Moves two units a second, half a second for a full fade. When hidden, the node waits at 0
// because its token has to live on.
void loss_t::advance(const advance_info& info) {
    if (!info.running) return;
    if (hide_token && opacity > 0.0) {
        opacity = std::max(0.0, opacity - 2.0 * info.dt);
        apply();
    } else if (!hide_token && opacity < 1.0) {
        opacity += 2.0 * info.dt;
        if (opacity >= 1.0) {
            opacity = 1.0;
            if (owned()) suicider::suicide(*this);
            apply();
        }
    }
}

// --------------------------------------------------------------------- dark

dark_t::dark_t(core::core_t* core, float level) : target(level), core(core) {
    light.Type = D3DLIGHT_DIRECTIONAL;
}

// Dims in two ways: the ambient colour is scaled down, and a directional light with negative
// colour takes light away along the camera's line of sight.
void dark_t::apply() {
    if (!enabled) return;
    core::has_3d_t::implement_t* layer = layer_of(core);
    if (!layer) return;
    FieldViewSettings& current = layer->view->current;
    ambient = layer->view->loaded.ambientColor;
    if (level <= 0.0) {
        // At level zero the light goes off, the slot is forgotten and the loaded ambient colour
        // comes back.
        if (light_slot >= 0 && light_slot < 8) current.lightEnabled[light_slot] = 0;
        light_slot = -1;
        current.ambientColor = ambient;
        return;
    }
    // The slot is claimed once and kept while the level is above zero. If the result is negative,
    // only the ambient colour dims.
    if (light_slot < 0) light_slot = layer->first_free_light();
    if (light_slot >= 0) {
        const graphic::raw_camera_t camera = graphic::to_raw_camera(current.camera);
        D3DXVECTOR3 direction = D3DXVECTOR3(camera.at_x, camera.at_y, camera.at_z) - graphic::camera_eye(camera);
        D3DXVec3Normalize(&direction, &direction);
        const auto l = static_cast<float>(-level);
        // The light is sent again only when the camera has turned or the level has moved.
        const bool changed = light.Direction.x != direction.x || light.Direction.y != direction.y ||
                             light.Direction.z != direction.z || light.Diffuse.r != l || light.Diffuse.g != l ||
                             light.Diffuse.b != l || light.Diffuse.a != 0.0f;
        if (changed) {
            light.Direction = direction;
            light.Diffuse = {l, l, l, 0.0f};
            (void)layer->set_light(light_slot, light);
        }
        current.lightEnabled[light_slot] = 1;
    }
    // Scaled from the scene's own colour, so the dimming does not compound
    // from one step to the next.
    current.ambientColor = scaled_ambient(ambient, level);
}

// State 0 fades in over 0.75 s, 1 holds, 2 fades out over 1.5 s and 3 leaves. With target 0.6 the
// level is 0.24 after 0.3 s of state 0, and 0.4 after 0.5 s of state 2.
void dark_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.dt;
    // Setting shown again once state 2 has begun has no effect.
    if ((state == 0 || state == 1) && !shown) {
        elapsed = 0.0;
        state = 2;
    }
    switch (state) {
    case 0:
        if (elapsed >= 0.75) {
            level = target;
            elapsed = 0.0;
            state = 1;
        } else {
            level = target == 0.0 ? 0.0 : target * elapsed / 0.75;
        }
        apply();
        break;
    case 1:
        // The level stands still, but the light has to follow a moving camera.
        apply();
        break;
    case 2:
        if (elapsed >= 1.5) {
            elapsed = 0.0;
            level = 0.0;
            state = 3;
        } else {
            level = target == 0.0 ? 0.0 : target * (1.0 - elapsed / 1.5);
        }
        apply();
        break;
    default:
        if (owned()) suicider::suicide(*this);
        break;
    }
}

void dark_t::on_suicide(bool) {
    // Level zero must be applied while enabled is still true, or apply() would return early and
    // leave the scene dimmed. Clearing enabled afterwards stops a late call from darkening it
    // again.
    level = 0.0;
    apply();
    enabled = false;
}

// ---------------------------------------------------------- override images

override_image_t::override_image_t(core::core_t* core, int32_t image, draw::priority_id priority)
    : box(full_screen_box(core, image, priority)) {
    box->set_alpha(opacity);
}

override_image_t::~override_image_t() = default;

void override_image_t::set_opacity(double value) {
    opacity = value;
    if (box) box->set_alpha(opacity);
}

// A pulse is 0.75 s in, 0.5 s held, 1.5 s out and 1.5 s blank, 4.25 s in all, and repeats while
// pulse is set. Clearing pulse does not cut the image off: a fade-in is finished first, then the
// hold ends and the fade-out runs.
void override_image_t::advance(const advance_info& info) {
    if (!info.running) return;
    elapsed += info.dt;
    switch (state) {
    case 0:
        if (elapsed >= 0.75) {
            set_opacity(1.0);
            elapsed = 0.0;
            state = 1;
        } else {
            set_opacity(elapsed / 0.75);
        }
        break;
    case 1:
        if (!pulse || elapsed >= 0.5) {
            state = 2;
            elapsed = 0.0;
        }
        break;
    case 2:
        if (elapsed >= 1.5) {
            set_opacity(0.0);
            state = 3;
            elapsed = 0.0;
        } else {
            set_opacity(1.0 - elapsed / 1.5);
        }
        break;
    default:
        if (!pulse) {
            if (owned()) suicider::suicide(*this);
        } else if (elapsed >= 1.5) {
            state = 0;
            elapsed = 0.0;
        }
        break;
    }
}

alert_t::alert_t(core::core_t* core) : override_image_t(core, 1300, 4) {}

alert_t::~alert_t() {
    pulse = false;
    // The call empties held, so hide() followed by destruction hands over each sound once.
    release_sounds_later(held);
}

// The single effect comes after 0.1 s and the kept sound after 2 s; advance() then repeats the
// latter every 12 s while pulse is set.
void alert_t::show(core::core_t*) {
    first_sound = 0.1;
    next_loop = 2.0;
}

void alert_t::hide() { release_sounds_later(held); }

void alert_t::advance(const advance_info& info) {
    override_image_t::advance(info);
    if (!info.running) return;
    first_sound -= info.dt;
    if (first_sound <= 0.0) {
        // Stands for never: taking dt from the largest double does not bring it near zero, so the
        // effect plays once for each show().
        first_sound = std::numeric_limits<double>::max();
        play_sound_effect("ef026", 1.0f);
    }
    next_loop -= info.dt;
    if (next_loop <= 0.0 && pulse) {
        next_loop = 12.0;
        std::vector<DSSound*> started;
        play_sound_effect_kept("sc700", 1.0f, started);
        // The new sounds have already started; after the swap, started holds the previous set,
        // which is then released.
        std::swap(started, held);
        DSSound::release_range(started.data(), started.data() + started.size());
    }
}

anacoustic_t::anacoustic_t(core::core_t* core) : override_image_t(core, 1302, 5) {}

anacoustic_t::~anacoustic_t() { token.reset(); }

void anacoustic_t::show(core::core_t* core) {
    // The mute lasts as long as the token, and a repeated show keeps the one already held.
    if (!token) token = acquire_sound_mute(core);
}

void anacoustic_t::hide() { token.reset(); }

std::shared_ptr<alert_t> make_alert(core::core_t* core) { return make_overlay<alert_t>(core, core); }
std::shared_ptr<anacoustic_t> make_anacoustic(core::core_t* core) { return make_overlay<anacoustic_t>(core, core); }

// ------------------------------------------------------------------- miasma

miasma_t::miasma_t(core::core_t* core) : box(full_screen_box(core, 1301, 3)) {
    box->set_alpha(0.0);
    (void)value.set(0, false);
}

// Entry 53 gives the number of levels and entry 55 + 3 * index the opacity of one. A level past
// the last uses the last, and a count of zero still reads index 0. An opacity of 0.5 becomes the
// target trunc(127.5) = 127.
void miasma_t::set_level(uint32_t level, bool immediate) {
    const int32_t n = btConfig::get_int(53, 0);
    const auto last = static_cast<uint32_t>(std::max(n - 1, 0));
    const uint32_t index = std::min(level, last);
    const double a = btConfig::get_double(55 + 3 * index, 0.0);
    (void)value.set(static_cast<int32_t>(std::trunc(a * 255.0)), immediate);
    changed = true;
    if (immediate) apply();
}

void miasma_t::apply() {
    const double shown = std::isnan(value.shown) ? 0.0 : std::trunc(value.shown);
    if (box) box->set_alpha(shown / 255.0);
    // Compared after truncation because the target is a whole number; advance() rests once both
    // agree.
    changed = static_cast<int32_t>(shown) != value.target;
}

void miasma_t::advance(const advance_info& info) {
    if (!info.running || !changed) return;
    (void)gauge_value_step(value, info.dt);
    apply();
}

// --------------------------------------------------------------------- rain

rain_t::rain_t(bool variant) : variant(variant) {
    // The current scene manager goes before the new scene is described, and ExecScene comes last.
    delete GetSceneMgr();
    SetSceneInfo(variant ? 3 : 4, 1.0f, 1.0f, 1.0, "");
    SetSceneCamera(0.0f, 0.0f, 0.0f, 0.0);
    (void)ExecScene(true);
}

// The manager is reached through a global getter and not held by this node, so destroying the node
// alone would not end the scene.
void rain_t::on_suicide(bool) { delete GetSceneMgr(); }

}  // namespace dunvel::Interface
