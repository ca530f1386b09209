/*
 * Advances, draws and makes reactive the objects of the story scene. ScriptSceneUpdate runs the
 * objects' command lists through the hooks, removes those that ended, then moves mouths and morph
 * models and adds up the time that PeriodicCopy spends. ScriptSceneDraw prepares the background,
 * draws the sorted objects with their rule or mosaic transitions, then the effects, guides and
 * curtain. ScriptUpdateModels turns cursor, click and idle time into gazes and motions. They share
 * g_state, g_hooks and the scene object list, and a model's drawn mark links reactions to the
 * draw: a reaction clears it and the next draw sets it.
 */
#include "script/scene/scene_update.h"

#include "app/frame/frame_services.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "device/dsound_device.h"
#include "device/effect.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/process.h"
#include "engine/scene_services.h"
#include "engine/system.h"
#include "engine/xorshift.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_math.h"
#include "morph2d/framework/morph_matrix.h"
#include "platform/win32.h"
#include "script/bindings/battle_link.h"
#include "script/scene/object_commands.h"
#include "script/scene/story_services.h"
#include "script/scene/story_sound.h"
#include "script/scene/stand_pictures.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "ui/framed_menu.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// The program's answers: the main window's cursor and mouse, the menus and
// the backlog. The user counts as active while the cursor moves, a mouse
// button is held or the wheel turns.
SceneHooks program_hooks() {
    SceneHooks hooks;
    hooks.cursor = [] {
        const HWND main = dunvel::startup::AppState().main_window;
        const HWND active = GetActiveWindow();
        // With another window of this thread active the cursor is reported far outside, so no hit
        // test in ScriptUpdateModels can pass. A null active window does not count as another one.
        if (active != nullptr && active != main) return POINT{INT_MIN, INT_MIN};
        const auto p = dunvel::input_services::shell().cursor_client_position();
        return POINT{p.x, p.y};
    };
    hooks.clicked = [] {
        const DIApplication& in = dunvel::input_services::devices();
        // The high bit is DirectInput's mark for a pressed button. Comparing with the previous
        // state gives true only on the change from up to down, so a held button is one click.
        return (in.mouse_buttons[0] & 0x80) && !(in.mouse_buttons_previous[0] & 0x80);
    };
    hooks.active = [] {
        // Kept between calls, so movement is measured since the last call, and a second call in
        // the same frame would miss it. The first call normally reports movement, because the
        // start value is no real position.
        static POINT last{INT_MIN, INT_MIN};
        const auto p = dunvel::input_services::shell().cursor_client_position();
        const bool moved = p.x != last.x || p.y != last.y;
        last = POINT{p.x, p.y};
        const DIApplication& in = dunvel::input_services::devices();
        bool held = false;
        for (BYTE b : in.mouse_buttons) held = held || (b & 0x80);
        return moved || held || in.wheel_delta != 0;
    };
    // The command runners answer with a number; zero means that the object has ended and
    // ScriptSceneUpdate may remove it.
    hooks.run_layer_commands = [](SceneObject& r, double step) { return RunLayerCommands(*r.layer, step) != 0; };
    hooks.run_sprite_commands = [](SceneObject& r, double step) { return RunSpriteCommands(*r.sprite, step) != 0; };
    hooks.run_model_commands = [](SceneObject& r, double step) { return RunModelCommands(*r.model, step) != 0; };
    hooks.playing_voices = [] {
        std::vector<PlayingVoice> voices;
        for (DSSound* s : Voices().playing) {
            PlayingVoice v;
            v.name = s->name() ? s->name() : "";
            v.playing = (s->GetStatus() & DSBSTATUS_PLAYING) != 0;
            // The level stays 0 for a voice that is not playing or whose level cannot be read,
            // which leaves the mouth closed.
            int32_t level = 0;
            if (v.playing && SUCCEEDED(s->GetLevel(&level))) v.level = level;
            voices.push_back(std::move(v));
        }
        return voices;
    };
    hooks.play_voice = [](const std::string& name) { (void)CmdPlayVoice(name.c_str(), 1); };
    hooks.stand_model = [](const std::string& name, int32_t slot, double fade, int32_t easing) {
        (void)StandModelCommand(name.c_str(), slot, static_cast<float>(fade), easing, name.c_str());
    };
    hooks.models_blocked = [] {
        return FramedMenus().active != nullptr || dunvel::frame_services::hooks().open_toplevel_menu_count() > 0 ||
               story_services::scene().IsBacklogOpen();
    };
    return hooks;
}

// Building the hooks only stores lambdas. The window, input and sound services are first touched
// when a hook is called, so this may run during static initialisation.
SceneHooks g_hooks = program_hooks();
std::vector<ModelInteraction> g_interactions;
SceneState g_state;

IDirect3DDevice9Ex* device() { return D3DApp::current_device(); }

bool run(const std::function<bool(SceneObject&, double)>& f, SceneObject& record, double step) {
    // Calling an empty std::function throws, so an unset hook is answered here, and with true, as
    // false would delete the object.
    return f ? f(record, step) : true;
}

// The model plays a one-shot group (a touch or an idle reaction, or a
// script's motion) rather than its idle group.
bool plays_named_motion(CM2DModel* model) { return !model->GetSequenceGroup().empty(); }

// The names of a voices field, split at spaces, commas and slashes.
std::vector<std::string> voice_names(const std::string& voices) {
    // Empty pieces are dropped, so "a, b//c" gives a, b and c, and a field of separators alone
    // gives an empty list.
    std::vector<std::string> names;
    std::string current;
    for (char c : voices) {
        if (c == ' ' || c == ',' || c == '/') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

// Plays one randomly picked voice, if the entry names any, and starts the entry's motion group on
// the model. Used for both touch and idle reactions.
void react(CM2DModel* model, const ModelInteraction& entry) {
    const std::vector<std::string> names = voice_names(entry.voices);
    // The empty test must come first: the remainder by a size of zero is undefined.
    if (!names.empty() && g_hooks.play_voice) g_hooks.play_voice(names[dunvel::xor128_global().next() % names.size()]);
    (void)model->LoadMotionGroup(entry.group.c_str());
    if (model->IsUpdating()) model->SetUpdating(false);
    (void)model->PlayMotionByName(entry.group.c_str(), 1);
    // The model counts as undrawn again until ScriptSceneDraw has drawn it; advance_undrawn_morphs
    // looks for this mark while messages are skipped.
    model->drawn = 0;
}

// Left and top belong to the rectangle, right and bottom do not, so a rectangle of no width or
// height contains no point.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void set_stage_texture(IDirect3DDevice9Ex* d, DWORD stage, D3DTexture* texture) {
    // A null texture empties the stage. A failure is only logged and the draw goes on.
    const HRESULT hr = d->SetTexture(stage, texture ? texture->texture : nullptr);
    if (FAILED(hr)) DebugPrintA("%s: %s", "SetTexture", GetErrorText(hr));
}

}  // namespace

// UpdateModelLipSync walks the rows until a prefix that starts with the zero character, so such a
// row must stay last and new rows go before it.
const LipSyncVoice LipSyncVoiceTable[] = {{"Or", "orlethe"}, {"", ""}};

SceneHooks& GetSceneHooks() { return g_hooks; }
std::vector<ModelInteraction>& ModelInteractions() { return g_interactions; }
SceneState& GetSceneState() { return g_state; }
void UseProgramSceneHooks() { g_hooks = program_hooks(); }

void PeriodicCopy() {
    // Written as a negated comparison so that NaN is turned away as well as zero and negative
    // intervals; the loop below would not end with an interval of 0.
    if (!(g_state.copy_interval > 0.0)) return;
    CLayer* layer = FindSceneLayer(g_state.copy_name.c_str());
    if (!layer) {
        g_state.copy_interval = 0.0;
        return;
    }
    bool due = false;
    // Whole intervals are taken off and the rest is kept, but at most one copy is made. With an
    // interval of 0.5 and 1.3 accumulated, two rounds leave 0.3 and the layer is filled once.
    while (g_state.copy_accumulator >= g_state.copy_interval) {
        g_state.copy_accumulator -= g_state.copy_interval;
        due = true;
    }
    if (due) (void)CopyBackBufferToLayer(layer);
}

void ResetSceneState() {
    // The hooks are not touched, and neither is the curtain's timer, which belongs to Story().
    g_state = SceneState{};
    g_interactions.clear();
}

void ScriptSceneUpdate(double step) {
    // In real-time mode the caller's step is replaced by the time since realtime_previous. That
    // value must be current when the flag is switched on, or the first step covers the whole gap.
    if (GetSystemFlagValue(EnableRealtimeScene)) {
        const double now = GetElapsedSeconds();
        step = now - Story().realtime_previous;
        Story().realtime_previous = now;
    }
    SortSceneObjects();
    SceneList& list = SceneObjects();
    // The iterator moves on only past a living record; after a removal it is taken from
    // EraseSceneRecord. A record without layer, sprite or model runs nothing and stays.
    for (auto it = list.begin(); it != list.end();) {
        bool alive = true;
        if (it->layer) alive = run(g_hooks.run_layer_commands, *it, step);
        else if (it->sprite) alive = run(g_hooks.run_sprite_commands, *it, step);
        else if (it->model) alive = run(g_hooks.run_model_commands, *it, step);
        if (alive) {
            ++it;
            continue;
        }
        // The objects are released while the record still points to them; once it is erased, those
        // pointers are gone.
        ReleaseSceneRecordObjects(*it);
        it = EraseSceneRecord(it);
    }
    // DBL_MIN is the smallest positive normal double, so a zero or negative step leaves the mouths
    // as they are.
    if (step > DBL_MIN) UpdateModelLipSync();
    // The morph models advance after the command lists, so what a command changed on a model is
    // already in place for this step.
    if (GetMorph2DClock() && MAppMorph2DManager::HasInstance()) MAppMorph2DManager::GetInstance()->OnUpdate(step);
    // Time is gathered only while a copy is set up; PeriodicCopy takes it off again.
    if (g_state.copy_interval > 0.0) g_state.copy_accumulator += step;
}

void UpdateModelLipSync() {
    // The voices are read once, so the models in this pass are all compared with the same levels.
    const std::vector<PlayingVoice> voices = g_hooks.playing_voices ? g_hooks.playing_voices() : std::vector<PlayingVoice>{};
    for (SceneObject& record : SceneObjects()) {
        CM2DModel* model = record.model;
        if (!model || !model->GetVoiceLipSync() || !model->IsLipSync()) continue;
        // A model that takes part but matches no playing voice gets 0, which closes its mouth when
        // the voice ends.
        float mouth = 0.0f;
        bool matched = false;
        for (const PlayingVoice& voice : voices) {
            if (!voice.playing || voice.name.empty()) continue;
            for (const LipSyncVoice* row = LipSyncVoiceTable; row->prefix[0]; ++row) {
                if (strncasecmp(voice.name.c_str(), row->prefix, std::strlen(row->prefix)) != 0) continue;
                const std::string& name = record.name;
                bool match;
                // A name that starts with "s_" is compared without those two characters against
                // the row's model, ignoring case. Other names are not compared at all: there the
                // record's kind decides.
                if (name.size() >= 2 && (name[0] == 's' || name[0] == 'S') && name[1] == '_')
                    match = strncasecmp(name.c_str() + 2, row->model, std::strlen(row->model)) == 0;
                else
                    match = record.kind == kSceneModel;
                if (match) {
                    // Half of the full level already opens the mouth completely: 8192 gives about
                    // 0.5, and 16384 or more is held at 1.
                    mouth = std::clamp(2.0f * static_cast<float>(voice.level) / 32767.0f, 0.0f, 1.0f);
                    matched = true;
                    break;
                }
            }
            // The first matching voice in list order decides; later ones are not mixed in.
            if (matched) break;
        }
        model->SetLastLipSyncValue(mouth);
    }
}

DWORD RuleAlphaReference(int32_t alpha) {
    // A more opaque object gets a lower threshold: alpha 255 gives 0, so every pixel passes the
    // greater-or-equal test, and alpha 128 gives 127.
    return static_cast<DWORD>((1.0 - static_cast<double>(alpha) / 255.0) * 256.0);
}

void FitRuleCoordinates(float width, float height, float u_max, float v_max, float (&uv)[4][2]) {
    const float base[4][2] = {{0, 0}, {u_max, 0}, {0, v_max}, {u_max, v_max}};
    std::memcpy(uv, base, sizeof uv);
    // A back buffer without height keeps the unfitted coordinates, which also avoids the division
    // below.
    if (height <= 0.0f) return;
    const float r = width / height;
    constexpr float wide = 16.0f / 9.0f;
    if (r < wide) {
        // A narrower shape widens v at both ends, showing the rule's middle across the width. For
        // 1024 by 768, r / wide is 0.75 and d is 0.125 / 1.333 = 0.09375, so v runs from -0.09375
        // to v_max + 0.09375.
        const float d = ((1.0f - r / wide) * 0.5f) / r;
        uv[0][1] -= d, uv[1][1] -= d, uv[2][1] += d, uv[3][1] += d;
    } else if (r > wide) {
        // A wider shape widens u instead. For 21:9, r / wide is 1.3125 and d is 0.15625 on each
        // side.
        const float d = (r / wide - 1.0f) * 0.5f;
        uv[0][0] -= d, uv[2][0] -= d, uv[1][0] += d, uv[3][0] += d;
    }
}

CurtainBars CurtainFor(double time, bool closing, const RECT& area, float width, float height) {
    CurtainBars out;
    // An opening curtain whose time has run out draws nothing, whereas a closing one at time 0 is
    // fully shut and must still be drawn.
    if (time == 0.0 && !closing) return out;
    // A curtain longer than half a second would give an alpha past 255.
    float f = std::clamp(static_cast<float>(time * 2.0), 0.0f, 1.0f);
    // The time counts as what is left. Closing from 0.5 to 0 takes f from 0 to 1; opening over the
    // same times takes it from 1 to 0.
    if (closing) f = 1.0f - f;
    out.colour = static_cast<D3DCOLOR>(static_cast<uint32_t>(f * 255.0f)) << 24;
    // The bars reach their full size at f = 0.5, after which only their opacity grows: at f = 0.25
    // they are half as wide with alpha 63, at 0.5 full with alpha 127.
    const float s = std::min(1.0f, 2.0f * f);
    // Bars grow inwards from the outer edges. With an area from 160 to 1120 in a width of 1280 and
    // s = 0.5, they cover 0 to 80 and 1200 to 1280. Side margins are taken first; top and bottom
    // are looked at only without a left margin.
    if (area.left > 0) {
        out.bars.push_back({0.0f, 0.0f, static_cast<float>(area.left) * s, height});
        out.bars.push_back({width - (width - static_cast<float>(area.right)) * s, 0.0f, width, height});
    } else if (area.top > 0) {
        out.bars.push_back({0.0f, 0.0f, width, static_cast<float>(area.top) * s});
        out.bars.push_back({0.0f, height - (height - static_cast<float>(area.bottom)) * s, width, height});
    }
    return out;
}

namespace {

// Stage 1's coordinates of a layer with a rule: the rule image fitted onto
// the plane (to 16:9 unless the layer is a mosaic).
void prepare_rule_coordinates(CLayer* layer, D3DTexture* rule, float width, float height) {
    // Only a positive state asks for new coordinates. The -1 set at the end keeps later draws from
    // rebuilding the vertices again.
    if (layer->transition_state <= 0) return;
    layer->transition_state = 0;
    (void)layer->RemakeVB_TVertex2();
    // The format, count and byte size are checked before the raw bytes are used as four TVertex2,
    // since writing the second coordinates to another layout would damage it.
    if (layer->fvf == TVertex2_FVF && layer->vertex_count == 4 && layer->vertices.size() >= 4 * sizeof(TVertex2)) {
        // A texture may be larger than its image, so the coordinates end at the image's edge: 800
        // pixels in a 1024 texture give 0.78125. A size of zero falls back to 1.
        const float u = rule->texture_width ? static_cast<float>(rule->image_width) / static_cast<float>(rule->texture_width) : 1.0f;
        const float v = rule->texture_height ? static_cast<float>(rule->image_height) / static_cast<float>(rule->texture_height) : 1.0f;
        float uv[4][2];
        if (layer->mosaic_size <= 1) FitRuleCoordinates(width, height, u, v, uv);
        else {
            const float plain[4][2] = {{0, 0}, {u, 0}, {0, v}, {u, v}};
            std::memcpy(uv, plain, sizeof uv);
        }
        auto* vertices = reinterpret_cast<TVertex2*>(layer->vertices.data());
        for (int i = 0; i < 4; ++i) vertices[i].u2 = uv[i][0], vertices[i].v2 = uv[i][1];
    }
    if (layer->vertex_buffer) {
        layer->flags |= D3DPlane::flag_position_dirty | D3DPlane::flag_colour_dirty | D3DPlane::flag_alpha_dirty;
        (void)layer->Transform(true);
    }
    // Not positive, so the work is not repeated, yet not zero, so ScriptSceneDraw picks the second
    // coordinate set for the rule.
    layer->transition_state = -1;
}

// A mosaic layer's small texture: the layer's screen rectangle in blocks.
// A rectangle reaching past the top or left edge is cut there for good, so
// that the part of the screen the draw copies is the part the layer covers.
bool prepare_mosaic(CLayer* layer, double scale) {
    // True is returned only in the draw that creates the texture. The caller multiplies the
    // layer's scale on true, so a second true for the same texture would enlarge the layer twice.
    if (layer->mosaic_size <= 1 || layer->texture) return false;
    if (layer->x < 0) {
        // For example, x = -40 with a width of 200 becomes x = 0 with a width of 160.
        layer->drawn_width = std::max(0.0f, layer->drawn_width + layer->x);
        layer->x = 0, layer->z = 0;
        layer->flags |= D3DPlane::flag_position_dirty;
    }
    if (layer->y < 0) {
        layer->drawn_height = std::max(0.0f, layer->drawn_height + layer->y);
        layer->y = 0;
        layer->flags |= D3DPlane::flag_position_dirty;
    }
    const float width = layer->drawn_width, height = layer->drawn_height;
    const double block = layer->mosaic_size * scale;
    // One texel stands for one block. A width of 320 with mosaic size 16 and scale 1.5 has blocks
    // of 24 and gives 13 texels; the lower limit of 1 keeps tiny layers from asking for an empty
    // texture.
    const UINT tw = static_cast<UINT>(std::max(1.0, std::trunc(width / block)));
    const UINT th = static_cast<UINT>(std::max(1.0, std::trunc(height / block)));
    if (FAILED(layer->CreateTexture(tw, th, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, false))) {
        // A half-made texture is given back and the pointer cleared, so that draw_layer takes its
        // fallback and a later draw can try again.
        if (layer->texture) layer->texture->Release();
        layer->texture = nullptr;
        layer->flags &= ~D3DPlane::flag_borrowed_texture;
        return false;
    }
    // The factor makes up for the truncation: 320 / 13 is about 24.6, so the 13 texels still span
    // the whole layer.
    layer->mosaic_factor_x = width / static_cast<float>(tw);
    layer->mosaic_factor_y = height / static_cast<float>(th);
    return true;
}

void draw_layer(IDirect3DDevice9Ex* d, CLayer* layer, bool set_blend) {
    if (layer->upload_pending) {
        // Cleared before the attempt, so an upload is tried once even when a texture is absent or
        // the copy fails.
        layer->upload_pending = 0;
        if (layer->upload_texture && layer->texture && layer->upload_texture->texture && layer->texture->texture)
            (void)d->UpdateTexture(layer->upload_texture->texture, layer->texture->texture);
    }
    if (layer->mosaic_size <= 1) {
        (void)layer->Draw(set_blend);
        return;
    }
    // The layer's rectangle in back-buffer pixels: the source of the mosaic copy and the area of
    // the fallback fill.
    const RECT rect{static_cast<LONG>(layer->x), static_cast<LONG>(layer->y),
                    static_cast<LONG>(layer->x + layer->drawn_width), static_cast<LONG>(layer->y + layer->drawn_height)};
    bool drawn = false;
    if (layer->texture && layer->texture->texture) {
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        HRESULT hr = d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
        if (SUCCEEDED(hr)) hr = static_cast<IDirect3DTexture9*>(layer->texture->texture)->GetSurfaceLevel(0, &to);
        // Into the texture's image only: a texture padded to the device's
        // sizes shows no more than that.
        const RECT image{0, 0, static_cast<LONG>(layer->texture->image_width),
                         static_cast<LONG>(layer->texture->image_height)};
        // The copy takes what has been drawn so far, so a mosaic shows the objects sorted before
        // it. Point sampling here and in the following draw keeps the blocks hard-edged.
        if (SUCCEEDED(hr)) hr = d->StretchRect(from, &rect, to, &image, D3DTEXF_POINT);
        // GetBackBuffer and GetSurfaceLevel each add a reference, given back here on success and
        // on failure alike.
        if (to) to->Release();
        if (from) from->Release();
        if (SUCCEEDED(hr)) {
            layer->filter = D3DTEXF_POINT;
            drawn = SUCCEEDED(layer->Draw(set_blend));
        }
    }
    // A mosaic that could not be copied or drawn shows as a white rectangle.
    if (!drawn) (void)D3D_ColorFillRect(&rect, 0xffffffff);
}

void clear_background(IDirect3DDevice9Ex* d, float scale, UINT width, UINT height) {
    // Clear is limited to the viewport, so the viewport must span the whole back buffer before the
    // margins can be cleared.
    D3DVIEWPORT9 whole{0, 0, width, height, 0.0f, 1.0f};
    (void)d->SetViewport(&whole);
    if (D3DApp::instance()) D3DApp::instance()->viewport = whole;
    CProcess* under = nullptr;
    // Takes the first drawable process in stack order other than the two named here; its picture
    // then serves as the scene's background.
    for (CProcess* process : ProcessStack()) {
        if (!process || !process->draw_enabled || process->name == "Script" || process->name == "SystemMenu") continue;
        under = process;
        break;
    }
    const RECT area = SceneDrawingArea();
    // The drawing area is scaled to back-buffer pixels and truncated: a left edge of 160 at scale
    // 1.5 gives 240.
    D3DVIEWPORT9 view{static_cast<DWORD>(static_cast<float>(area.left) * scale),
                      static_cast<DWORD>(static_cast<float>(area.top) * scale),
                      static_cast<DWORD>(static_cast<float>(area.right - area.left) * scale),
                      static_cast<DWORD>(static_cast<float>(area.bottom - area.top) * scale), 0.0f, 1.0f};
    // The scene's own clear below sets colour and depth over its view; one
    // that covers the whole back buffer leaves nothing of these two, and the
    // software renderer would fill every pixel three times over.
    const bool view_covers = under == nullptr && view.X == 0 && view.Y == 0 && view.Width >= width &&
                             view.Height >= height;
    if (!view_covers) {
        (void)d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 0.0f, 0);
        (void)d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    if (under) {
        (void)under->Draw();
        // With another process as background, the scene's own viewport and background colour are
        // left out, since that clear would wipe the picture just drawn.
        return;
    }
    (void)d->SetViewport(&view);
    (void)d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, g_state.background, 0.0f, 0);
}

}  // namespace

namespace {

// The states every scene object is drawn with: no depth, no culling, no fog,
// blending on, texture times diffuse.
void set_scene_states(IDirect3DDevice9Ex* d) {
    (void)d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    (void)d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    (void)d->SetRenderState(D3DRS_ZENABLE, FALSE);
    (void)d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    (void)d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    (void)d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    (void)d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    (void)d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    (void)d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    (void)d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    (void)d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    (void)d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    (void)d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// While the story skips and a model waits for its first draw, the morph
// models take one step of a whole second at normal speed.
void advance_undrawn_morphs() {
    for (const SceneObject& record : SceneObjects()) {
        // One undrawn model is enough: the manager's update is not made per model, so the loop
        // ends after a single step. The caller must have checked the clock and the manager, as
        // both are used here without a test.
        if (!record.model || record.model->drawn) continue;
        Morph2DClock* clock = GetMorph2DClock();
        // The speed is saved and put back, so the one-second step does not depend on the current
        // speed and leaves it unchanged.
        const double speed = clock->speed;
        clock->speed = 1.0;
        MAppMorph2DManager::GetInstance()->OnUpdate(1.0);
        clock->speed = speed;
        break;
    }
}

// The curtain's bars over the whole back buffer, while it closes or opens.
void draw_curtain(IDirect3DDevice9Ex* d, UINT bw, UINT bh) {
    const CurtainBars curtain =
        CurtainFor(Story().curtain_timer, g_state.curtain_closing, SceneDrawingArea(), static_cast<float>(bw),
                   static_cast<float>(bh));
    if (curtain.bars.empty()) return;
    // The bars lie in the margins outside the scene's viewport, which would clip them. The blend
    // states are set again too, because the effect pass before this left additive blending on.
    D3DVIEWPORT9 whole{0, 0, bw, bh, 0.0f, 1.0f};
    (void)d->SetViewport(&whole);
    (void)d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    (void)d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (const RECTF& bar : curtain.bars) (void)D3D_ColorFill(&bar, curtain.colour);
}

}  // namespace

void ScriptSceneDraw(float scale) {
    IDirect3DDevice9Ex* d = device();
    // Without a device nothing is drawn, and D3DApp::instance() below is not reached.
    if (!d) return;
    const D3DPRESENT_PARAMETERS& pp = D3DApp::instance()->present_parameters;
    const UINT bw = pp.BackBufferWidth, bh = pp.BackBufferHeight;
    clear_background(d, scale, bw, bh);

    set_scene_states(d);
    // This must come before the object loop, which marks models as drawn and would leave nothing
    // to find.
    if (GetMorph2DClock() && MAppMorph2DManager::HasInstance() && GetSystemFlagValue(MsgSkipFlag))
        advance_undrawn_morphs();

    SortSceneObjects();
    const double display_scale = SceneDisplayScale();
    for (SceneObject& record : SceneObjects()) {
        D3DCOLOR colour = 0;
        // The colour is kept for the whole turn of the loop, because the threshold rule changes it
        // on the object and it has to be put back after the draw.
        if (record.layer) colour = record.layer->colour;
        else if (record.sprite) colour = record.sprite->colour;
        else if (record.model) colour = 0xffffffff;
        int32_t alpha = static_cast<int32_t>(colour >> 24);
        if (record.model) alpha = static_cast<int32_t>(record.model->GetAlpha() * 255.0f);
        // Passed to the draws of layers and sprites; false keeps them from replacing the blend
        // states chosen for the threshold rule.
        bool set_blend = true;
        const bool ruled = record.rule_texture != nullptr;
        bool shader = false;
        DWORD coordinate_index = 0;
        // A rule is drawn in one of three ways: through its effect if it has one, by an alpha test
        // if the transition value is not negative, or else by multiplying the rule image into the
        // object in stage 1.
        if (ruled) {
            if (record.layer) {
                // The scale is changed here only once in a mosaic's life, since prepare_mosaic
                // returns false as soon as the texture exists.
                if (prepare_mosaic(record.layer, display_scale)) {
                    record.layer->scale_x *= record.layer->mosaic_factor_x;
                    record.layer->scale_y *= record.layer->mosaic_factor_y;
                    // The texture came with new vertices: they take the
                    // layer's place and colour again.
                    record.layer->flags |= D3DPlane::flag_position_dirty | D3DPlane::flag_colour_dirty |
                                           D3DPlane::flag_alpha_dirty | D3DPlane::flag_snap;
                }
                prepare_rule_coordinates(record.layer, record.rule_texture, static_cast<float>(bw), static_cast<float>(bh));
                // Set 1 holds the fitted rule coordinates; a layer without them, like a sprite or
                // model, uses set 0 for both stages.
                coordinate_index = record.layer->transition_state != 0 ? 1 : 0;
            }
            // The effect's pass stays open across the object's draw and is closed after it. Smooth
            // is set inside the pass, so CommitChanges is needed before the draw can see it.
            if (record.transition_effect && record.transition_technique && record.transition_effect->effect) {
                ID3DXEffect* e = record.transition_effect->effect;
                (void)e->SetTechnique(record.transition_technique);
                UINT passes = 0;
                (void)e->Begin(&passes, 0);
                (void)e->BeginPass(0);
                (void)e->SetFloat("Smooth", record.transition_value);
                (void)e->CommitChanges();
                shader = true;
            } else if (record.transition_value >= 0.0f) {
                (void)d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                (void)d->SetRenderState(D3DRS_ALPHAREF, RuleAlphaReference(alpha));
                (void)d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                (void)d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
                (void)d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
                (void)d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                (void)d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
                if (record.layer) {
                    // The object's alpha is already in the test's reference, so its colour goes in
                    // opaque; otherwise it would count twice. Pixels that pass replace what lies
                    // below, without blending.
                    record.layer->colour = colour | 0xff000000;
                    record.layer->flags |= D3DPlane::flag_colour_dirty | D3DPlane::flag_alpha_dirty;
                } else if (record.sprite) {
                    record.sprite->colour = colour | 0xff000000;
                }
                (void)d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, coordinate_index);
                set_blend = false;
            } else {
                (void)d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
                (void)d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                (void)d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
                (void)d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, coordinate_index);
            }
            set_stage_texture(d, 1, record.rule_texture);
        }

        if (record.layer) {
            draw_layer(d, record.layer, set_blend);
        } else if (record.sprite) {
            record.sprite->Draw(set_blend);
        } else if (record.model) {
            record.model->Draw();
            record.model->drawn = 1;
            // The model's draw leaves its own matrices on the device.
            const D3DApplication& remembered = dunvel::graphic_services::d3d();
            (void)d->SetTransform(D3DTS_PROJECTION, &remembered.projection);
            (void)d->SetTransform(D3DTS_VIEW, &remembered.view);
            (void)d->SetTransform(D3DTS_WORLD, &remembered.world);
        }

        // The rule's states are undone before the next object, which may have no rule; an alpha
        // test left on would cut holes into it.
        if (ruled) {
            if (shader) {
                ID3DXEffect* e = record.transition_effect->effect;
                (void)e->EndPass();
                (void)e->End();
            } else {
                (void)d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
                (void)d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
                (void)d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
                (void)d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                if (record.layer) {
                    // Without this the next frame would read the forced alpha of 255 as the
                    // object's own. The dirty flags carry the colour back to the vertices.
                    record.layer->colour = colour;
                    record.layer->flags |= D3DPlane::flag_colour_dirty | D3DPlane::flag_alpha_dirty;
                } else if (record.sprite) {
                    record.sprite->colour = colour;
                }
            }
            // Emptying the stage also drops the device's reference to the rule texture.
            set_stage_texture(d, 1, nullptr);
        }
    }

    // Drained after the object loop, so the queue is not emptied between two models of the same
    // frame.
    if (MAppMorph2DManager::HasInstance()) MAppMorph2DManager::GetInstance()->DrainReleaseQueue();

    // The effects come after the scene objects and are added to them: the destination factor of
    // one keeps the picture below and only brightens it.
    auto& effects = dunvel::scene_services::effects();
    effects.RefreshEffectView();
    effects.ApplyEffectLights();
    (void)d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    (void)d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    effects.DrawEffectPass(5, 0x80000000u);

    if (script_api::operation_guide_i* guides = script_api::operation_guide_tables()) guides->draw_all();

    // The curtain comes last so that it also covers what effects and guides drew into the margins.
    draw_curtain(d, bw, bh);
}

void ScriptUpdateModels(double step) {
    if (SceneObjects().empty()) return;
    // While blocked, nothing moves on: gazes hold still, idle timers stop and a click is not kept
    // for later.
    if (g_hooks.models_blocked && g_hooks.models_blocked()) return;
    // The inputs are read once for all entries. Asking for activity again per entry would lose the
    // movement, because that hook compares with its own last call.
    const POINT cursor = g_hooks.cursor ? g_hooks.cursor() : POINT{0, 0};
    const bool clicked = g_hooks.clicked && g_hooks.clicked();
    const bool active = g_hooks.active && g_hooks.active();
    const RECT area = SceneDrawingArea();
    // The index advances only when an entry stays, since erasing moves the next one into its
    // place. The reference to the erased entry is not used afterwards.
    for (size_t i = 0; i < g_interactions.size();) {
        ModelInteraction& entry = g_interactions[i];
        CM2DModel* model = FindSceneModel(entry.model.c_str());
        if (!model) {
            g_interactions.erase(g_interactions.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
        // Read anew for each entry, so a motion started by an earlier entry of the same model can
        // hold back a later one.
        const bool named = plays_named_motion(model);
        switch (entry.kind) {
        case 1: {
            if (step <= 0.0) break;
            float wanted_x = 0.0f, wanted_y = 0.0f, weight = 0.4f;
            if (named) {
                // During a named motion the gaze eases back to the centre. With the timer at 0 it
                // follows the cursor again only after new activity.
                entry.timer = 0.0;
            } else {
                // After the last activity the gaze follows for 8 seconds. For the first 3 the
                // weight stays at 0.4, then it falls evenly: 2.5 seconds left give 0.2, and 0
                // gives none.
                if (active) entry.timer = 8.0;
                else {
                    entry.timer = std::max(0.0, entry.timer - step);
                    if (entry.timer < 5.0) weight = static_cast<float>(entry.timer / 5.0 * 0.4);
                }
                if (entry.timer > 0.0) {
                    // The cursor is held to the drawing area, so one in the margins or outside
                    // makes the model look towards the nearest edge.
                    const float cx = static_cast<float>(std::clamp(cursor.x, area.left, area.right));
                    const float cy = static_cast<float>(std::clamp(cursor.y, area.top, area.bottom));
                    Morph2DView* view = MAppAllocator::HasInstance() ? MAppAllocator::GetInstance()->GetView() : nullptr;
                    // Without a view or one of its matrices the wanted point stays at the centre.
                    if (view && view->GetDeviceToScreen() && view->GetViewMatrix()) {
                        // The pixel is first taken to screen coordinates, then back through the
                        // view's zoom and shift to the coordinates of the gaze.
                        wanted_x = view->GetViewMatrix()->InvertTransformX(view->GetDeviceToScreen()->TransformX(cx));
                        wanted_y = view->GetViewMatrix()->InvertTransformY(view->GetDeviceToScreen()->TransformY(cy));
                    }
                }
            }
            // The share of the way covered in this step, scaled to time: 0.3 at 1/60 s, 0.6 at
            // 1/30 s and at most 1, so a long step lands on the target without passing it.
            const float k = static_cast<float>(std::clamp(step * 0.3 / (1.0 / 60.0), 0.03, 1.0));
            model->look_x = (1.0f - k) * model->look_x + k * wanted_x;
            model->look_y = (1.0f - k) * model->look_y + k * wanted_y;
            if (MorphTargetPoint* target = model->GetDragManager()) target->SetTarget(model->look_x, model->look_y);
            model->SetLookWeight(weight);
            break;
        }
        case 2: {
            // A touch counts only on a fresh click inside the drawing area, and not while a named
            // motion is playing.
            if (!clicked || entry.hit_area.empty() || named || !inside(area, cursor)) break;
            float l = 0, t = 0, r = 0, b = 0;
            if (!model->GetHitAreaRect(entry.hit_area.c_str(), &l, &t, &r, &b)) break;
            const RECT hit{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
            if (!inside(hit, cursor)) break;
            react(model, entry);
            break;
        }
        case 3: {
            // A playing motion or a sign of the user restarts the full wait, so the interval
            // counts unbroken idle time.
            if (named) entry.timer = entry.interval;
            else if (!active && !clicked) entry.timer = std::max(0.0, entry.timer - step);
            else entry.timer = entry.interval;
            // The exact comparison works because std::max holds the timer at 0.0 itself. The wait
            // then starts over, so reactions repeat while the user stays idle.
            if (entry.timer == 0.0) {
                react(model, entry);
                entry.timer = entry.interval;
            }
            break;
        }
        default: break;
        }
    }
}
