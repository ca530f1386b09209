/*
 * Turns script commands into changes to the scene's objects. CmdEffect converts each set of values
 * into an ObjectCommand and collects it in g_pending; kind 0 passes the list to one object through
 * hand_over, so effects must come before the kind 0 call that uses them. CmdSprite and CmdStand
 * store their name as the current target, which or_target falls back on when a later command names
 * nothing. CmdSetLink fills the link list from which a choice is played.
 */
#include "script/scene/scene_commands.h"

#include "app/settings.h"
#include "device/effect.h"
#include "device/shader_checks.h"
#include "device/sound_levels.h"
#include "device/texture.h"
#include "engine/path.h"
#include "engine/savefile.h"
#include "engine/sound_volume.h"
#include "platform/win32.h"
#include "script/message/button_bar.h"
#include "script/message/message_window.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/object_commands.h"
#include "script/scene/scene_restore.h"
#include "script/message/select_menu.h"
#include "script/scene/stand_pictures.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

std::vector<ObjectCommand> g_pending;
int32_t g_sprite_number = 0;

// Null and empty both mean the current target. The result can point into CurrentTargetName()'s own
// string, so a caller that needs it across a change of target has to copy it.
const char* or_target(const char* name) { return name && *name ? name : CurrentTargetName().c_str(); }

// int() of the command values: toward zero, held to what an int32 holds.
int32_t to_int(double v) {
    // NaN is the one value unequal to itself. It has to be caught here, because the cast below is
    // undefined for it.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

bool has_move(const std::vector<ObjectCommand>& list) {
    return std::any_of(list.begin(), list.end(), [](const ObjectCommand& c) { return c.kind == 2 || c.kind == 3; });
}

// Hands the collected commands to the object and runs them once; false when
// the object ended.
bool hand_over(SceneObject& o, int32_t mode) {
    if (o.layer) {
        AssignLayerCommands(*o.layer, g_pending, mode);
        return RunLayerCommands(*o.layer, 0.0) != 0;
    }
    if (o.sprite) {
        AssignCommandList(o.sprite->commands, g_pending, mode);
        // The sprite's own list is checked after the assignment, not g_pending, so a move already
        // waiting there counts too.
        if (has_move(o.sprite->commands)) o.sprite->moved = 1;
        return RunSpriteCommands(*o.sprite, 0.0) != 0;
    }
    if (o.model) {
        AssignModelCommands(*o.model, g_pending, mode);
        return RunModelCommands(*o.model, 0.0) != 0;
    }
    return true;
}

void release_plane(D3DPlane*& plane) {
    if (plane) plane->Release();
    plane = nullptr;
}

}  // namespace

std::vector<ObjectCommand>& PendingObjectCommands() { return g_pending; }
int32_t& GeneratedSpriteNumber() { return g_sprite_number; }

void CmdFrame(const char* frame, const char* back_image, bool force) {
    const std::string f = frame ? frame : "", k = back_image ? back_image : "";
    MessageWindow& current = MessageWindowRecord(CurrentMessageWindow());
    if (!force && f == current.frame_name && k == current.back_image_name) return;
    current.frame_name = f;
    current.back_image_name = k;
    for (int i = 0; i < 2; ++i) {
        MessageWindow& w = MessageWindowRecord(i);
        w.window_object.reset();
        release_plane(w.frame_plane);
        w.frame_x = w.face_y = w.cursor_x = w.cursor_y = w.name_centre_x = w.window_top_y = w.text_x = w.text_top_y = 0;
        w.position_x = w.position_y = -1;
    }
    ReleaseButtonSprites();
}

void CmdEffect(int32_t kind, double x, double y, int32_t a, int32_t r, int32_t g, int32_t b, const char* text,
               double duration, int32_t easing) {
    if (kind == 0) {
        const std::string name = or_target(text);
        const int32_t mode = x >= 1.0 ? to_int(x) : 0;
        if (SceneObject* o = FindSceneObject(name.c_str()); o && !hand_over(*o, mode)) CmdClear(name.c_str());
        // Emptied even when no object was found, so these commands cannot reach the object of the
        // next kind 0.
        g_pending.clear();
        return;
    }
    if (kind < 1 || kind > 17) return;
    const double scale = SceneDisplayScale();
    const RECT area = SceneDrawingArea();
    CommandValue v1, v2;
    std::string t;
    switch (kind) {
        case 1:
        case 3:
            v1 = CommandValue::Float(static_cast<float>(x * 1280.0 * scale));
            v2 = CommandValue::Float(static_cast<float>(y * 720.0 * scale));
            break;
        case 2:
            // A place on the screen, so the area's corner is added, unlike the distances of kinds
            // 1 and 3. With x 0.5, scale 1.5 and area.left 100: 0.5 * 1280 * 1.5 + 100 = 1060.
            v1 = CommandValue::Float(static_cast<float>(x * 1280.0 * scale + area.left));
            v2 = CommandValue::Float(static_cast<float>(y * 720.0 * scale + area.top));
            break;
        case 4: v1 = CommandValue::Int(to_int(x * 255.0)); break;
        case 5:
        case 14:
            v1 = CommandValue::Float(static_cast<float>(x));
            v2 = CommandValue::Float(static_cast<float>(y));
            break;
        case 6: v1 = CommandValue::Float(static_cast<float>(x * 360.0)); break;
        case 8:
            // Here x and y are unscaled pixels, not fractions of the area, so just the display
            // scale applies.
            v1 = CommandValue::Float(static_cast<float>(x * scale));
            v2 = CommandValue::Float(static_cast<float>(y * scale));
            break;
        case 9:
            v1 = CommandValue::Int(to_int(x));
            v2 = CommandValue::Int(to_int(y));
            break;
        case 11:
            v1 = CommandValue::Int(to_int(x));
            t = text ? text : "";
            break;
        case 12:
        case 17: t = text ? text : ""; break;
        case 13: v1 = CommandValue::Int(to_int(x)); break;
        case 15: {
            // x is a percentage of the limited sound volume: 80 with x 50 gives 40. The product is
            // formed in 64 bits, since x may be as large as an int32 allows.
            const int64_t volume = int64_t{ApplyVolumeLimitSE(dunvel::sound::levels().sound)} * to_int(x) / 100;
            v1 = CommandValue::Int(static_cast<int32_t>(std::clamp<int64_t>(volume, INT32_MIN, INT32_MAX)));
            t = text ? text : "";
            break;
        }
        case 16:
            // Packs alpha, red, green and blue from the top byte down: 255, 16, 32, 48 give
            // 0xFF102030. The masks keep a value above 255 from spilling into its neighbour.
            v1 = CommandValue::Int(static_cast<int32_t>((static_cast<uint32_t>(a & 0xFF) << 24) |
                                                        (static_cast<uint32_t>(r & 0xFF) << 16) |
                                                        (static_cast<uint32_t>(g & 0xFF) << 8) |
                                                        static_cast<uint32_t>(b & 0xFF)));
            break;
        // Kinds 7 and 10 carry no values, just their duration and easing.
        default: break;
    }
    double seconds = GetSystemFlagValue(AdvEffectFlag) ? duration : 0.0;
    if (seconds == 1000.0 || !(seconds == seconds)) seconds = 0.0;
    ObjectCommand& c = g_pending.emplace_back(kind, easing == 1000 ? 0 : easing, seconds, v1, v2);
    c.text = t;
    // Adds up the effect time passed over while a load replays the script. A non-blocking duration
    // of -2 counts as 2 seconds.
    if (ScriptLoading() && !GetSystemFlagValue(CancelLoadSkip)) Replay().skipped_effect_time += std::fabs(seconds);
}

void CmdPatch(const char* file, const char* layer_name, int32_t x, int32_t y) {
    const std::string p = file ? file : "";
    // Recorded before the size check and the layer lookup, so a patch that is not applied still
    // counts as seen.
    RecordSeenFlag(p);
    const std::string picture = "visual\\" + p;
    if (dunvel::settings::Settings().LimitDifferenceCG && (x >= 512 || y >= 512)) return;
    CLayer* layer = FindSceneLayer(or_target(layer_name));
    if (!layer) return;
    // The guard file tells the next start that a patch did not come back.
    const std::u16string guard = MakePathW(0, kPatchGuardFile);
    // There must be no early return between this write and the DeleteFileW below, or the guard
    // would stay on disk after a patch that did come back.
    const uint32_t one = 1;
    (void)SaveFileBuffer(guard.c_str(), &one, sizeof one, true);
    const std::string path = MakePathA(17, picture.c_str());
    // A layer with an upload copy is patched in that copy, and upload_pending has it sent to the
    // drawn texture again. A patch to the drawn texture alone would be lost with the next upload.
    if (layer->upload_texture) {
        if (D3DTexture::PatchFromFile(layer->upload_texture, path.c_str(), x, y)) layer->upload_pending = 1;
    } else {
        (void)D3DTexture::PatchFromFile(layer->texture, path.c_str(), x, y);
    }
    Sleep(0);
    (void)DeleteFileW(guard.c_str());
}

void CmdSprite(const char* file, const char* name, double x, double y, const char* animation, bool loop) {
    std::string upper = file ? file : "";
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    std::string n = name ? name : "";
    // Number 7 gives "sp0007". The width is a minimum, so 12345 gives "sp12345"; 16 bytes hold the
    // longest int32 with its sign.
    if (n.empty()) {
        char generated[16];
        (void)std::snprintf(generated, sizeof generated, "sp%04d", g_sprite_number++);
        n = generated;
    }
    if (CSprite* s = CreateSceneSprite(n.c_str(), upper.c_str())) {
        const double scale = SceneDisplayScale();
        const RECT area = SceneDrawingArea();
        s->x = s->base_x = static_cast<float>(x * 1280.0 * scale + area.left);
        s->y = s->base_y = static_cast<float>(y * 720.0 * scale + area.top);
        if (animation && *animation) (void)s->SetAnimation(animation, (loop ? 16u : 0u) + 8u);
    }
    // Set even when the sprite could not be made, so unnamed commands that follow do not fall on
    // the previous target.
    CurrentTargetName() = n;
}

void CmdTrans(const char* name, const char* rule, float time) {
    SceneObject* o = FindSceneObject(or_target(name));
    if (!o) return;
    const std::string r = rule ? rule : "";
    // The negated comparison also sends a NaN time this way.
    if (r.empty() || !(time > 0.0f) || !IsPixelShader2Enabled()) {
        if (o->transition_effect) o->transition_effect->Release();
        o->transition_effect = nullptr;
        o->transition_technique = nullptr;
    } else if (!o->transition_effect) {
        const std::string path = MakePathA(12, "transition");
        D3DEffect* effect = D3DEffect::Find(path.c_str());
        // Found or newly created, the effect ends up with one reference held for this record,
        // which is given back when the transition is released.
        if (effect) (void)effect->AddRef();
        else if (FAILED(D3DEffect::CreateFromFile(path.c_str(), &effect))) effect = nullptr;
        if (effect && effect->effect) {
            o->transition_effect = effect;
            o->transition_technique = effect->effect->GetTechniqueByName("universal");
        } else if (effect) {
            effect->Release();
        }
    }
    if (o->rule_texture) o->rule_texture->Release();
    o->rule_texture = nullptr;
    if (!r.empty()) {
        const std::string path = MakePathA(17, ("trans\\" + r).c_str());
        D3DTexture* texture = nullptr;
        if (SUCCEEDED(D3DTexture::CreateFromFile(path.c_str(), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture)) &&
            texture) {
            o->rule_texture = texture;
            if (o->layer) o->layer->transition_state = 1;
        }
    }
    o->transition_value = time;
}

void CmdStand(const char* file, int32_t slot, double fade, int32_t easing) {
    float time = 0.0f;
    // A negative or NaN fade selects the default of 0.3 seconds; 0 stays 0.
    if (GetSystemFlagValue(AdvEffectFlag) && !ScriptLoading()) time = fade >= 0.0 ? static_cast<float>(fade) : 0.3f;
    if (GetSystemFlagValue(MsgSkipFlag)) time = 0.0f;
    const std::string f = file ? file : "";
    // An empty name in slot 1 takes down all stand pictures. The cross fade is captured first,
    // while they are still in the scene.
    if (f.empty() && slot == 1) {
        (void)CaptureCrossFade(time);
        SceneList& list = SceneObjects();
        for (auto it = list.begin(); it != list.end();) {
            if (it->kind != kSceneStandPicture) {
                ++it;
                continue;
            }
            // The objects have to be released first: EraseSceneRecord frees just the transition
            // parts and the record itself.
            ReleaseSceneRecordObjects(*it);
            it = EraseSceneRecord(it);
        }
        return;
    }
    (void)StandPictureCommand(f.c_str(), slot, time, easing, f.c_str());
    CurrentTargetName() = f;
}

void CmdSetLink(const char* sprite, int32_t group, const char* a0, const char* a1, const char* a2, const char* a3,
                const char* a4) {
    SelectMenuState& menus = SelectMenus();
    if (menus.load_until_stop) menus.load_stop_reached = true;
    const std::string n = sprite ? sprite : "";
    CSprite* s = FindSceneSprite(n.c_str());
    if (!s) return;
    SceneLink entry;
    entry.sprite_name = n;
    entry.group = group;
    const char* names[5] = {a0, a1, a2, a3, a4};
    // Stops at the first empty name, so states fill up from 0 without gaps: "a", "b", "", "d"
    // gives states 0 and 1.
    for (int32_t i = 0; i < 5 && names[i] && *names[i]; ++i) entry.animations[i] = names[i];
    LinkState& links = Links();
    links.active = 0;
    links.cancel_allowed = 0;
    links.cancel_latch = 0;
    // The position in this list is the link index that entering and clicking use, so the order of
    // declaration matters.
    links.links.push_back(entry);
    const auto normal = entry.animations.find(0);
    (void)s->SetAnimation(normal == entry.animations.end() ? "" : normal->second.c_str(), 0x19);
}
