#include "app/showcase/sound_showcase.h"

#include "app/frame/balloon.h"

#include "device/effect.h"
#include "device/input_devices.h"
#include "app/frame/cursor.h"
#include "app/showcase/showcase_field.h"
#include "app/showcase/showcase_walk.h"
#include "app/showcase/showcase_puppet.h"
#include "app/showcase/element_showcase.h"
#include "app/showcase/skill_showcase.h"
#include "app/showcase/spell_showcase.h"
#include "device/key_names.h"
#include "device/music.h"
#include "device/plane.h"
#include "device/sprite.h"
#include "device/sound_buffer.h"
#include "device/d3d_helpers.h"
#include "effect/billboard.h"
#include "effect/catalogue/effect_catalogue.h"
#include "effect/effect_camera.h"
#include "effect/skills/crush.h"
#include "effect/easing.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/lightning.h"
#include "effect/skills/makers.h"
#include "effect/skills/popup.h"
#include "effect/skills/projectile.h"
#include "effect/skill_effect.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"
#include "engine/graphic_services.h"
#include "engine/hook_slot.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/render_state.h"
#include "ui/draw_state.h"
#include "ui/frame_appearance.h"
#include "ui/widget.h"
#include "ui/widget_boxes.h"
#include "ui/widget_menu.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace dunvel::startup {
namespace {

constexpr const char* kName = "SoundShowcase";
constexpr int32_t kMusicPathKind = 1;  // "music\bgm%02da" with ".wav"
constexpr const char* kPadButtonNames[10] = {"A",  "B",    "X",     "Y",          "LB",
                                             "RB", "Back", "Start", "Left stick", "Right stick"};

dunvel::hook_slot<showcase_input_hook_t> g_input_hook{"app/sound_showcase.ShowcaseInputHook"};
dunvel::hook_slot<showcase_field_test_opener_t> g_field_test_opener{"app/sound_showcase.ShowcaseFieldTestOpener"};
dunvel::hook_slot<showcase_scene_hooks_t> g_scene_hooks{
    "app/sound_showcase.ShowcaseSceneHooks", {},
    [](const showcase_scene_hooks_t& h) { return h.advance || h.draw || h.release; }};

// A flash that swells and fades over one second in the top right corner,
// drawn in effect pass 0 (alpha-tested and blended).
class pulse_effect final : public CEffect {
public:
    pulse_effect() : CEffect(0, 1, 1, 0.0, 1) {}
    bool Update(double) override { return elapsed < 1.0; }
    bool Draw() override {
        const float a = EaseSineArch(elapsed);
        const D3DCOLOR colour = static_cast<D3DCOLOR>(a * 255.0f) << 24 | 0x00FFD040u;
        const float x0 = 1100.0f - 60.0f * a, x1 = 1160.0f + 60.0f * a, y0 = 60.0f - 30.0f * a, y1 = 120.0f + 30.0f * a;
        struct vertex_t {
            float x, y, z, rhw;
            D3DCOLOR colour;
        };
        const vertex_t v[4] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x0, y1, 0, 1, colour}, {x1, y1, 0, 1, colour}};
        D3DApplication& app = graphic_services::d3d();
        if (!app.device) return true;
        graphic::fvf_guard fvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        graphic::texture_guard texture(0, nullptr);
        graphic::texture_stage_state_guard colour_op(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        graphic::texture_stage_state_guard colour_arg(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        graphic::render_state_guard z(D3DRS_ZENABLE, FALSE);
        app.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(vertex_t));
        return true;
    }
};

// E plays "se002" through the effect sounds twice at once (heard once) and
// once more 0.3 s later, with a flash.
void play_effect_sounds() {
    DebugPrintA("Effect sound: se002 twice now, once more after 0.3 s");
    PlaySE("se002", 100, 0.0);
    PlaySE("se002", 100, 0.0);
    PlaySE("se002", 100, 0.3);
    new pulse_effect();
}

// B bursts 300 billboards from the centre of the effect camera: two in three
// are smoke puffs showing the four cells of "smoke_00" in turn, the rest
// glowing "ball_02" sparks; each flies out on its own bearing and slows down.
void burst_billboards() {
    DebugPrintA("Billboards: a burst of 300");
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 300; ++i) {
        const bool smoke = i % 3 != 0;
        BillboardParam param;
        const float size = smoke ? 0.45f : 0.18f;
        SetBillboardParam(&param, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR2(size, size),
                          smoke ? 0xC0FFFFFFu : 0xFFFFFFFFu, whole, static_cast<float>(EffectRandom() * 6.2831853));
        const double lifetime = 1.2 + EffectRandom();
        CBillboard* b;
        if (smoke) {
            auto* sprite = new CBBSprite(lifetime, param, 5);
            sprite->sheet.loop_mode = 2;
            sprite->sheet.period = lifetime;
            sprite->sheet.cell_width = sprite->sheet.cell_height = 0.5f;
            sprite->sheet.columns = 2;
            sprite->sheet.frame_count = 4;
            b = sprite;
        } else {
            b = new CBillboard(lifetime, param, 5);
        }
        BillboardTrack& track = b->tracks[kTrackPosition];
        track.callback = TrackOrbit;
        track.ease = EaseSineOut;
        const float yaw = static_cast<float>(EffectRandom() * 6.2831853);
        const float pitch = static_cast<float>((EffectRandom() - 0.5) * 2.4);
        const float reach = static_cast<float>(1.5 + EffectRandom() * (smoke ? 2.0 : 3.5));
        const float start[3] = {yaw, pitch, 0.0f}, end[3] = {yaw, pitch, reach};
        std::copy(start, start + 3, track.a);
        std::copy(end, end + 3, track.b);
        AddBillboardWithTexture(smoke ? "smoke_00" : "ball_02", b);
    }
}

// H throws twelve "ball_02" balls from the centre of the effect camera over
// 1.5 s, four on each throw path: an arc over a lifted midpoint, a double
// hop, and a throw that rises, falls and rests with a sideways wobble.
void throw_balls() {
    DebugPrintA("Throws: 12 balls on arc, double hop and wobble paths");
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 12; ++i) {
        const float side = (i % 4 - 1.5f) * 1.5f;
        const float depth = RandomUnit() * 2.0f - 1.0f;
        BillboardParam param;
        SetBillboardParam(&param, D3DXVECTOR3(0.0f, -2.0f, 0.0f), D3DXVECTOR2(0.25f, 0.25f), 0xFFFFFFFFu, whole,
                          0.0f);
        const float fade_in = 0.05f, fade_out = 0.8f;
        const efEffect::PieceTrack fade{kTrackAlpha, TrackFadeInOut, EaseLinear, {fade_in}, {fade_out}};
        switch (i / 4) {
            case 0:
                static_cast<void>(efEffect::AddPiece(
                    new CBillboard(1.5, param, 5), "ball_02",
                    {{kTrackPosition, TrackArc3, nullptr, {side * 2.0f, -2.0f, depth}, {0.0f, 4.0f, 0.0f}}, fade},
                    false));  // a refused piece is simply not shown
                break;
            case 1:
                static_cast<void>(efEffect::AddPiece(
                    new CBillboard(1.5, param, 5), "ball_02",
                    {{kTrackPosition, TrackDoubleHop3, EaseLinear, {side * 2.0f, 3.0f, depth}}, fade}, false));
                break;
            default: {
                const EaseFunction phase = ThrowPhase(static_cast<int>(UniformIntXorshift(0, 2147483647) % 100));
                static_cast<void>(efEffect::AddPiece(
                    new CBillboard(1.5, param, 5), "ball_02",
                    {{kTrackPosition, TrackThrowWobble3, phase, {side, 2.5f, depth}, {side * 2.0f, -2.0f, depth}},
                     fade},
                    false));
                break;
            }
        }
    }
}

// T throws a thunder ball at the centre of the effect camera: orange bolts
// and glow sparks for a second.
void throw_thunder_ball() {
    DebugPrintA("Thunder ball: one second");
    CreateThunderBall(false, 1.0, D3DXVECTOR3(0.0f, 0.0f, 0.0f), 8.0f, 1.5f);
}

// A beam whose head sweeps an arc for 1.5 s, the trail fading behind it,
// with a glowing "ball_02" at its head.
class sweeping_beam final : public CEffectBeam {
public:
    sweeping_beam() : CEffectBeam(0xFFC0D0FFu, true, 0.6, 0.5f, 1.5f) {
        static_cast<void>(LoadEffectTexture(&texture, "thunder_00"));  // untextured when missing
        u_right = 0.5f;
        PushPoint(head(0.0));
        BillboardParam param;
        const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        SetBillboardParam(&param, head(0.0), D3DXVECTOR2(0.5f, 0.5f), 0xFFFFFFFFu, whole, 0.0f);
        auto* glow = new CBillboard(1.5, param, 5);
        glow->z_enable = 0;
        static_cast<void>(LoadEffectTexture(&glow->texture, "ball_02"));
        billboards.push_back(glow);
    }
    bool Update(double dt) override {
        if (elapsed < 1.5) PushPoint(head(elapsed));
        return CEffectBeam::Update(dt);
    }

private:
    static D3DXVECTOR3 head(double t) {
        const float a = static_cast<float>(t * 2.6) - 0.4f;
        return D3DXVECTOR3(std::cos(a) * 4.0f, std::sin(a) * 2.5f - 0.5f, std::sin(a * 0.5f) * 2.0f);
    }
};

// R sweeps a beam.
void sweep_beam() {
    DebugPrintA("Beam: a sweep of 1.5 s");
    new sweeping_beam();
}

// P pops a damage number, a big number, a miss and a level-up over the
// centre, with a widening "circle_18" ring on the ground under them.
void pop_battle_texts() {
    DebugPrintA("Popups: 1234, a big 98765, a miss and a level-up");
    new efEffect::CPopup(D3DXVECTOR3(-3.0f, 0.0f, 0.0f), 1234, 0, false);
    new efEffect::CPopup(D3DXVECTOR3(3.0f, 0.0f, 0.0f), 98765, 3, true);
    new efEffect::CPopup(D3DXVECTOR3(-3.0f, 2.5f, 0.0f), efEffect::CPopup::kind_miss);
    new efEffect::CPopup(D3DXVECTOR3(3.0f, 2.5f, 0.0f), efEffect::CPopup::kind_level_up);
    static_cast<void>(efEffect::CreatePrimitive("circle_18", D3DXVECTOR3(0.0f, -1.0f, 0.0f), 1.2, 3.0f, 0xC8FFC864u,
                                                5));  // the batcher owns it
}

// F flashes the screen white over 1.5 s; G lights the ground with an orange
// auto light and a flat ring.
void flash_screen() {
    DebugPrintA("Screen fade: 1.5 s");
    efEffect::CScreenFade::Create(0xFFFFFFFFu, 1.5, 0.333, 0.666);
}

void light_ground() {
    DebugPrintA("Auto light: 0.05 s in, 0.3 s held, 0.2 s out");
    efEffect::CreateAutoLight(D3DXVECTOR3(0.0f, 0.5f, 0.0f), 1.0f, 200.0f / 255.0f, 100.0f / 255.0f, 1.0f, 6.0f,
                              0.05, 0.3, 0.2);
    efEffect::CreateCylinderFlashB(D3DXVECTOR3(0.0f, -1.0f, 0.0f), 0x8CFFFFFFu, 5.0f, 0x64C86432u, 1.0f, 0.7);
}

// C crushes the ground below the centre; K flashes a critical hit (with the
// catalogue's "ef933"); 0 to 9 shoot a projectile of that kind from the left
// to the right over an arc (1 the glowing arrow in a straight line).
void crush_ground() {
    DebugPrintA("Crush: the ground breaks for 2.45 s");
    static_cast<void>(efEffect::CreateCrush(D3DXVECTOR3(0.0f, -2.0f, 0.0f), D3DXVECTOR3(0.5f, 1.0f, 0.5f)));
}

void flash_critical() {
    DebugPrintA("Critical hit: two flashes");
    new efEffect::CCriticalHit(D3DXVECTOR3(0.0f, 0.5f, 0.0f), 0.12f, 0x7864B4DCu, 0xA06464C8u);
    PlaySE("ef933", 100, 0.0);
}

void shoot_projectile(int32_t kind) {
    DebugPrintA("Projectile: kind %d", static_cast<int>(kind));
    const D3DXVECTOR3 from(-6.0f, -1.0f, 0.0f), to(6.0f, -1.0f, 0.0f);
    if (kind == 1) {
        efEffect::CreateGlowingArrow(from + D3DXVECTOR3(0.0f, 1.0f, 0.0f), to + D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.5f,
                                     0.8);
        return;
    }
    const float scale = kind >= 6 ? 1.5f : 0.6f;
    new efEffect::CProjectile(kind, from, (from + to) / 2.0f + D3DXVECTOR3(0.0f, 3.0f, 0.0f), to, scale, 0.8);
}

// N plays the next catalogued effect number, from 1 to the last one with
// recipes and round again, at the centre of the effect camera; the number
// stands at the lower left. An effect handed back is given to the table and
// held until the next press deletes it: the emitters and marks handed back
// never end by themselves.
constexpr int32_t kLastShownEffectNumber = kEffectNumberCount;
int32_t g_effect_number = 0;
CEffect* g_held_effect = nullptr;

void drop_held_effect() {
    // Only while the table still holds it: a one-shot that finished, or an
    // emptied table, has deleted it already.
    const std::vector<CEffect*>& entries = GetEffectTable().entries;
    if (g_held_effect && std::find(entries.begin(), entries.end(), g_held_effect) != entries.end())
        delete g_held_effect;  // it leaves the table as it goes
    g_held_effect = nullptr;
}

void step_effect_number() {
    drop_held_effect();
    g_effect_number = g_effect_number % kLastShownEffectNumber + 1;
    DebugPrintA("Effect number %d", static_cast<int>(g_effect_number));
    if (CEffect* kept = play_effect_at(g_effect_number, D3DXVECTOR3(0.0f, 0.0f, 0.0f))) {
        if (!(kept->flags & CEffect::flag_registered)) kept->Register(1);
        g_held_effect = kept;
    }
}

// The effect passes under a camera of their own, 12 units before the origin;
// the camera before them is put back.
void draw_effect_passes() {
    D3DApplication& app = graphic_services::d3d();
    if (!app.device || app.back_buffer_height == 0) return;
    const D3DApplication camera = app;
    {
        graphic::view_transform_guard view;
        graphic::projection_transform_guard projection;
        // A spell's camera flight, while one runs, takes the place of the
        // showcase's own view.
        EffectCameraAnim& flight = GetEffectCameraAnim();
        if (flight.user_count > 0 && !flight.keys.empty())
            flight.Apply();
        else
            D3D_SetViewLookAt(D3DXVECTOR3(0.0f, 1.0f, -12.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                              D3DXVECTOR3(0.0f, 1.0f, 0.0f));
        D3D_SetPerspective(0.8f, static_cast<float>(app.back_buffer_width) / static_cast<float>(app.back_buffer_height),
                           0.5f, 100.0f);
        efEffect::ApplyEffectLights();
        for (int pass : {0, 6, 2, 5, 8}) DrawEffectPass(pass, 0xFFFFFFFFu);
        app.view = camera.view;
        app.projection = camera.projection;
        std::copy(camera.perspective, camera.perspective + 4, app.perspective);
        app.eye = camera.eye;
        app.at = camera.at;
        app.up = camera.up;
    }
    D3D_UpdateScreenTransform();
}

bool pressed(const BYTE* now, const BYTE* before, size_t i) { return (now[i] & 0x80) && !(before[i] & 0x80); }

// Names what went down in the last poll; Enter and the pad's first button
// play "se001".
void echo_input() {
    const DIApp* input = DIApp::instance();
    if (!input) return;
    bool play = false;
    for (UINT vk = 1; vk < 256; ++vk) {
        if (!pressed(input->keys, input->keys_previous, vk)) continue;
        DebugPrintA("Key: %s (0x%02X)", GetKeyNameByVk(vk).c_str(), vk);
        play = play || vk == VK_RETURN || vk == VK_NUMPAD_ENTER;
        if (vk == 'E') play_effect_sounds();
        if (vk == 'B') burst_billboards();
        if (vk == 'T') throw_thunder_ball();
        if (vk == 'H') throw_balls();
        if (vk == 'R') sweep_beam();
        if (vk == 'P') pop_battle_texts();
        if (vk == 'F') flash_screen();
        if (vk == 'G') light_ground();
        if (vk == 'C') crush_ground();
        if (vk == 'K') flash_critical();
        if (vk == 'N') step_effect_number();
        if (vk >= '0' && vk <= '9') shoot_projectile(static_cast<int32_t>(vk - '0'));
        static_cast<void>(PlaySkillShowcaseKey(vk));  // other keys play nothing
        static_cast<void>(PlaySpellShowcaseKey(vk));
        static_cast<void>(PlayElementShowcaseKey(vk));
    }
    const DWORD buttons = std::min<DWORD>(input->pad_button_count, DIApplication::pad_button_count);
    for (DWORD b = 0; b < buttons; ++b) {
        if (!pressed(input->pad_buttons, input->pad_buttons_previous, b)) continue;
        if (input->xinput_record && b < 10) DebugPrintA("Pad: %s", kPadButtonNames[b]);
        else DebugPrintA("Pad: button %u", static_cast<unsigned>(b + 1));
        play = play || b == 0;
    }
    if (play) sound::play("se001", 1.0f);
    // Tab steps through the demo's cursor kinds 1 to 3.
    if (pressed(input->keys, input->keys_previous, VK_TAB)) {
        static int32_t kind = 1;
        kind = kind % 3 + 1;
        DebugPrintA("Cursor kind %d", static_cast<int>(kind));
        cursor::SetCursorKind(kind);
    }
}

class sound_showcase final : public CProcess {
public:
    sound_showcase() : CProcess(kName) {
        g_effect_number = 0;
        ResetSpellShowcase();
        ResetSkillEffectStepper();
    }

    ~sound_showcase() override {
        drop_held_effect();
        ReleaseAllEffects();
        if (g_scene_hooks.get().release) g_scene_hooks.get().release();
        widgets_.clear();
        delete balloon_;
        delete walker_;
        if (plane_) plane_->Release();
        if (effect_) effect_->Release();
    }

    int Update(double elapsed) override {
        // The showcase's own widgets come before its scene starts: a battle
        // notice the scene opens then takes a registry group in front of
        // them, whichever frame the battle starts in.
        if (!started_) make_widgets();
        echo_input();
        if (const DIApp* input = DIApp::instance(); input && pressed(input->keys, input->keys_previous, 'Z')) {
            const bool shift = ((input->keys[VK_SHIFT] | input->keys[VK_LSHIFT] | input->keys[VK_RSHIFT]) & 0x80) != 0;
            if (!shift) walk_.toggle();
            else if (const auto& open = g_field_test_opener.get()) {
                // The test scene keeps the field object list to itself.
                if (walk_.shown()) walk_.toggle();
                open();
            }
        }
        if (const auto& hook = g_input_hook.get()) hook();
        if (effect_number_ && shown_effect_number_ != g_effect_number) {
            shown_effect_number_ = g_effect_number;
            effect_number_->set_number(g_effect_number);
        }
        puppet_.advance(elapsed);
        field_.advance(elapsed);
        // An open walk window steps the effects through its field object.
        if (walk_.shown()) walk_.advance(elapsed);
        else UpdateAllEffects(elapsed);
        if (g_scene_hooks.get().advance) g_scene_hooks.get().advance(elapsed);
        if (balloon_box_) {
            // The balloon fades in over two seconds.
            fade_ = std::min(1.0, fade_ + elapsed / 2.0);
            balloon_box_->set_alpha(fade_);
        }
        if (started_) return 0;
        started_ = true;
        // A walking sprite whose script plays "se001", and a plane drawn
        // through the demo effect.
        walker_ = ISprite::Create("walker", 1);
        if (walker_) {
            walker_->x = 200;
            walker_->y = 400;
            walker_->SetAnimation("walk", ISprite::flag_playing | ISprite::flag_loop);
        }
        D3DPlane::CreateFromFile(MakePathA(5, "walker.png"), true, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &plane_);
        if (plane_) {
            plane_->x = 600;
            plane_->y = 300;
            plane_->scale_x = plane_->scale_y = 2.0f;
            plane_->flags |= D3DPlane::flag_position_dirty;
        }
        D3DEffect::CreateFromFile(MakePathA(13, "demo"), &effect_);
        puppet_.load();
        burst_billboards();
        throw_thunder_ball();
        sweep_beam();
        field_.load();
        cursor::SetCursorKind(1);
        sound::play("se001", 1.0f);
        if (HWND music = GetMusicWindow()) {
            const std::string file = MakePathA(kMusicPathKind, 1);
            SendMessageA(music, WM_MUSIC_PLAY, 2, reinterpret_cast<LPARAM>(file.c_str()));
        }
        return 0;
    }

    int Draw() override {
        // First: its field object clears the whole frame for a window off the origin.
        walk_.draw();
        if (g_scene_hooks.get().draw) g_scene_hooks.get().draw();
        if (!widgets_.empty()) {
            graphic::device_state_snapshot snapshot;
            // The balloon's frame takes its opacity from the vertex colour.
            graphic::texture_stage_state_guard alpha_op(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            graphic::texture_stage_state_guard alpha_arg(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            draw::draw_context root;
            root.transform = graphic::default_matrix();
            widget_tree_.prepare_all(root);
            widget_tree_.draw_all(root);
            draw_frames();
        }
        if (walker_) {
            // Walk across the screen and start again.
            if (walker_->x > 1100) walker_->x = 200;
            walker_->Draw(true);
        }
        if (plane_ && effect_ && plane_->texture) {
            const D3DXVECTOR4 tint(1.0f, 0.85f, 0.6f, 1.0f);
            effect_->effect->SetTexture("Base", plane_->texture->texture);
            effect_->effect->SetVector("Tint", &tint);
            if (SUCCEEDED(effect_->Begin())) {
                if (SUCCEEDED(effect_->effect->BeginPass(0))) {
                    plane_->Draw(true);
                    effect_->effect->EndPass();
                }
                effect_->End();
            }
        } else if (plane_) {
            plane_->Draw(true);
        }
        field_.draw();
        puppet_.draw();
        // The effect passes the 3D layer draws.
        draw_effect_passes();
        return 0;
    }

private:
    // Two standard menu frames over the gradation boxes, each with the
    // blurred screen behind its body: at scale 1 and at scale 1.5.
    void draw_frames() {
        if (frames_.empty()) {
            for (float scale : {1.0f, 1.5f}) {
                auto frame = std::make_unique<menu2::CStandardFrameAppearance>(180.0f, 44.0f);
                frame->SetScale(scale);
                frame->blur = true;
                frames_.push_back(std::move(frame));
            }
        }
        menu2::UiDrawStateScope scope(false);
        const float at[2][2] = {{70.0f, 70.0f}, {380.0f, 64.0f}};
        for (size_t i = 0; i < frames_.size(); ++i) {
            menu2::SAppearanceParam param(at[i][0], at[i][1], 1.0f, 1.0f);
            menu2::DrawAppearance(*frames_[i], param);
        }
    }

    // Gradation boxes in the four directions along the top, and a help
    // balloon over them that fades in.
    void make_widgets() {
        for (int dir = 0; dir < 4; ++dir) {
            const float x = 40.0f + 150.0f * float(dir);
            widgets_.push_back(widget_tree_.push(std::make_shared<widget::gradation_box_t>(
                std::nanf(""), widget::rect_t{x, 40.0f, x + 140.0f, 120.0f}, widget::directional_t(dir), 0xFF2060C0,
                0xFFFFE040)));
        }
        make_menu();
        effect_number_ = std::make_shared<widget::image_text_t>(1, D3DXVECTOR2{40.0f, 660.0f});
        effect_number_->set_number(g_effect_number);
        shown_effect_number_ = g_effect_number;
        widgets_.push_back(widget_tree_.push(effect_number_));
        balloon_ = CBalloon::Create(340, 160, "Gradation boxes/under a balloon box", 0);
        if (!balloon_) return;
        // Only the box draws it.
        balloon_->flags |= CBalloon::flag_hidden;
        balloon_box_ = std::make_shared<widget::balloon_box_t>();
        balloon_box_->balloon = balloon_;
        balloon_box_->set_alpha(0.0);
        balloon_box_->set_order(1, 0.0f);
        widgets_.push_back(widget_tree_.push(balloon_box_));
    }

    // A two-column widget menu with a caption, a lead symbol and its close
    // and page buttons; a gauge and a number text beside it.
    void make_menu() {
        auto menu = std::make_shared<widget::menu::menu_t>(0, 20, true, D3DXVECTOR2{1000.0f, 520.0f}, 360.0f, 4);
        menu->set_caption("Widget menu", 0xFFFFFFFF);
        const char* const labels[] = {"*`Potion", "Ether", "*`Elixir", "Antidote", "Tent", "Bomb"};
        for (int i = 0; i < 6; ++i) {
            // A lead symbol stands in the prefix's room: its label goes in as it is.
            const bool lead = std::string(labels[i]).find('`') != std::string::npos;
            auto label = std::make_unique<menu2::CMenu2Item>(
                0, lead ? std::string(labels[i]) : menu->prefix + labels[i], 0xFFFFFFFF, any::CAny());
            auto value = std::make_unique<menu2::CMenu2Item>(0, std::to_string((i + 1) * 12) + menu->prefix,
                                                             0xFFFFFFFF, any::CAny());
            value->state = 0x20000;
            menu->add_row(std::move(label), std::move(value), any::CAny(int64_t(i)));
        }
        widget::menu::add_close_row(*menu, any::CAny());
        widget::menu::add_page_buttons(*menu, page_storage_);
        menu->set_order(2, 0.0f);
        widgets_.push_back(widget_tree_.push(menu));
        auto gauge = std::make_shared<widget::solid_gauge_t>(widget::rect_t{820.0f, 660.0f, 1180.0f, 672.0f},
                                                             widget::directional_t::right, 0xFF40C060);
        gauge->set_value(0.6);
        widgets_.push_back(widget_tree_.push(gauge));
        auto number = std::make_shared<widget::image_text_t>(1, D3DXVECTOR2{1180.0f, 640.0f});
        number->set_number(1234).set_align(1, 0);
        widgets_.push_back(widget_tree_.push(number));
    }

    std::weak_ptr<widget::menu::menu_t::storage_t> page_storage_;
    bool started_ = false;
    draw::container_t widget_tree_;
    std::vector<std::shared_ptr<draw::node_t>> widgets_;
    std::shared_ptr<widget::balloon_box_t> balloon_box_;
    std::shared_ptr<widget::image_text_t> effect_number_;
    int32_t shown_effect_number_ = 0;
    std::vector<std::unique_ptr<menu2::CStandardFrameAppearance>> frames_;
    CBalloon* balloon_ = nullptr;
    double fade_ = 0.0;
    ISprite* walker_ = nullptr;
    D3DPlane* plane_ = nullptr;
    D3DEffect* effect_ = nullptr;
    showcase_puppet_t puppet_;
    showcase_field_t field_;
    showcase_walk_t walk_;
};

}  // namespace

int32_t ShowcaseEffectNumber() { return g_effect_number; }

bool SkipEffectNumbersTo(int32_t number) {
    if (number < 1 || number > kLastShownEffectNumber) return false;
    g_effect_number = number - 1;
    return true;
}

void PushSoundShowcase() {
    if (!CProcess::FindProcess(kName)) new sound_showcase;
}

showcase_input_hook_t SetShowcaseInputHook(showcase_input_hook_t hook) { return g_input_hook.set(hook); }

showcase_field_test_opener_t SetShowcaseFieldTestOpener(showcase_field_test_opener_t opener) {
    return g_field_test_opener.set(opener);
}

showcase_scene_hooks_t SetShowcaseSceneHooks(const showcase_scene_hooks_t& hooks) { return g_scene_hooks.set(hooks); }

void ReleaseSoundShowcase() {
    if (CProcess* p = CProcess::FindProcess(kName)) p->Release();
}

}  // namespace dunvel::startup
