/*
 * Carries out the story scripts' commands on the message window, the scene and the link menu.
 * Scripts reach the functions through the table at the end: some only forward to a scene command,
 * the others work on shared state themselves. Much of the code acts on one current target name,
 * which a command sets so that a later one can leave its name out. While a saved scene is being
 * replayed, waits and skips add their time to the replay record or shrink to nothing, and choices
 * come from the saved history. The state behind these calls is global and no lock is taken here.
 */
#include "script/bindings/novel_bindings.h"

#include "app/settings.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/font_desc.h"
#include "device/texture_file_cache.h"
#include "engine/graphic_services.h"
#include "engine/input_services.h"
#include "engine/log.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/registry.h"
#include "engine/scene_services.h"
#include "engine/system.h"
#include "platform/win32.h"
#include "script/host/LuaScript.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_window.h"
#include "script/bindings/model_bindings.h"
#include "script/message/page_commands.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_commands.h"
#include "script/scene/scene_links.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

namespace {

// The fallback pointer belongs to the current target string, so it must be used before that string
// is assigned again.
const char* or_target(const char* name) { return name && *name ? name : CurrentTargetName().c_str(); }

// The snapshot request a command makes; the re-arming form also arms the
// next page unless save points are disabled.
void request_snapshot(bool rearm) {
    // A page armed earlier still gets its snapshot after save points are disabled: with armed 1
    // and the flag set, pending becomes 1, then a re-arming call sets armed to 0 and later
    // requests do nothing until the flag is cleared. The test must come before armed is rewritten.
    // A hold other than 0 blocks the request but not the re-arming.
    SnapshotFlags& f = Snapshot();
    const bool disabled = GetSystemFlagValue(DisableSavePoint);
    if ((f.armed || !disabled) && f.hold == 0) f.pending = 1;
    if (rearm) f.armed = disabled ? 0 : 1;
}

// Both windows' text wait reset without the fade, and the enter cursor hidden.
void end_text_wait() {
    auto& scene = story_services::scene();
    scene.HideMessageWindows(CurrentMessageWindow(), true);
    EnterCursorState& cursor = EnterCursor();
    if (cursor.sprite) cursor.sprite->play_flags &= ~kSpriteVisible;
    cursor.flags &= ~2u;
}

// False during a replay as well, which makes the waits below take no time while a saved scene is
// rebuilt.
bool effects_on() { return GetSystemFlagValue(AdvEffectFlag) && !ScriptLoading(); }

// Whole milliseconds, held to what a page wait counts.
uint32_t milliseconds(double seconds) {
    // The fraction is cut, so 0.0015 s gives 1 and 0.0004 s gives 0. The negated comparison also
    // turns NaN into 0, and the upper bound is tested before the cast because converting a double
    // beyond the range is undefined.
    const double ms = std::trunc(seconds * 1000.0);
    if (!(ms > 0.0)) return 0;
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

bool include(const char* name) {
    // Without a script host nothing is loaded and the script gets false. A null name or a null
    // path is passed on as an empty string.
    if (!GetScriptHost()) return false;
    const char* path = MakePathA(6, name ? name : "");
    return LoadScript(path ? path : "");
}

void setbgcolor(int32_t red, int32_t green, int32_t blue) {
    // Each channel keeps its low eight bits only, so 256 becomes 0 and -1 becomes 255. The alpha
    // is fixed at opaque.
    const DWORD colour = 0xFF000000u | (static_cast<DWORD>(red & 0xFF) << 16) |
                         (static_cast<DWORD>(green & 0xFF) << 8) | static_cast<DWORD>(blue & 0xFF);
    story_services::scene().SetBackgroundColour(colour);
}

void skip(double seconds) {
    // A replay steps nothing here; it only adds the time to the total of skipped effects.
    if (ScriptLoading()) {
        Replay().skipped_effect_time += seconds;
        return;
    }
    dunvel::scene_services::step_all_effects(seconds);
    const auto& stack = ProcessStack();
    // Walks from the top of the stack down and updates one process at most. The script and the
    // system menu are passed over, while a process with updates disabled ends the search, so
    // nothing beneath it is advanced.
    for (size_t i = stack.size(); i-- > 0;) {
        CProcess* p = stack[i];
        if (!p->update_enabled) break;
        if (p->name == "Script" || p->name == "SystemMenu") continue;
        // The reference keeps the process alive if its own update removes it from the stack. The
        // loop ends right after, since the stack may have changed under the index.
        p->AddRef();
        (void)p->Update(seconds);
        (void)p->Release();
        break;
    }
    auto& scene = story_services::scene();
    scene.ScriptUpdateModels(seconds);
    // Puts the remembered projection, view and world matrices on the device before the scene
    // update, whatever the steps above left there.
    if (D3DApp* app = D3DApp::instance(); app && app->device) {
        const D3DApplication& remembered = dunvel::graphic_services::d3d();
        (void)app->device->SetTransform(D3DTS_PROJECTION, &remembered.projection);
        (void)app->device->SetTransform(D3DTS_VIEW, &remembered.view);
        (void)app->device->SetTransform(D3DTS_WORLD, &remembered.world);
    }
    scene.ScriptSceneUpdate(seconds);
}

// The old name must be given, as there is no fallback to the current target here. The attached
// sprite and model carry copies of the name, which have to change along with the object's so that
// searches by either find the same thing.
void rename_object(const char* old_name, const char* new_name) {
    SceneObject* o = FindSceneObject(old_name);
    if (!o) return;
    o->name = new_name ? new_name : "";
    if (o->sprite) o->sprite->name = o->name;
    if (o->model) o->model->name = o->name;
    CurrentTargetName() = o->name;
}

void block_thumbnail(const char* name, bool block) {
    SceneObject* o = FindSceneObject(or_target(name));
    if (!o) return;
    // The field takes the inverse of the argument: true stores 0 and false stores 1.
    o->thumbnail_block = block ? 0 : 1;
    CurrentTargetName() = o->name;
}

void capture(const char* layer, const char* source, int32_t priority, double factor, double refresh) {
    const char* to = layer && *layer ? layer : nullptr;
    const char* from = source && *source ? source : nullptr;
    // The scene is drawn first so that the copy shows the state the script has just set up. A
    // negative priority becomes 1.
    story_services::scene().ScriptSceneDraw(1.0);
    (void)CaptureToLayer(to, from, static_cast<float>(factor), priority < 0 ? 1 : priority);
    CurrentTargetName() = to ? to : "BG";
    // A positive interval registers the layer for repeated copying, with its timer starting from
    // zero. Any other value leaves an earlier registration as it is.
    if (refresh > 0.0) {
        SceneState& s = GetSceneState();
        s.copy_name = CurrentTargetName();
        s.copy_interval = refresh;
        s.copy_accumulator = 0.0;
    }
}

void clear(const char* name) {
    // Asked for before anything is removed, and without arming the next page. An empty name clears
    // the whole scene and also turns the background opaque black.
    request_snapshot(false);
    if (!name || !*name) {
        story_services::scene().SetBackgroundColour(0xFF000000u);
        CmdClear(nullptr);
        return;
    }
    CmdClear(name);
}

void priority(const char* name, int32_t value) {
    SceneObject* o = FindSceneObject(or_target(name));
    if (!o) return;
    // A negative value leaves the priority alone, so the command can be used just to choose the
    // target.
    if (value >= 0) o->priority = value;
    CurrentTargetName() = name ? name : "";
}

bool haslink(const char* name) {
    const auto& links = Links().links;
    // Without a name the question is whether there is a link at all; with one, sprite names are
    // compared without regard to case.
    if (!name || !*name) return !links.empty();
    return std::any_of(links.begin(), links.end(),
                       [name](const SceneLink& l) { return strcasecmp(l.sprite_name.c_str(), name) == 0; });
}

void clearlink() { ClearSpriteLinks(); }

void frame(const char* frame_name, const char* back_image, bool force) { CmdFrame(frame_name, back_image, force); }
void effect(int32_t kind, double x, double y, int32_t a, int32_t r, int32_t g, int32_t b, const char* text,
            double duration, int32_t easing) {
    CmdEffect(kind, x, y, a, r, g, b, text, duration, easing);
}
void patch(const char* file, const char* layer, int32_t x, int32_t y) { CmdPatch(file, layer, x, y); }
void sprite(const char* file, const char* name, double x, double y, const char* animation, bool loop) {
    CmdSprite(file, name, x, y, animation, loop);
}
void trans(const char* name, const char* rule, float time) { CmdTrans(name, rule, time); }
void stand(const char* file, int32_t slot, double fade, int32_t easing) { CmdStand(file, slot, fade, easing); }
void setlink(const char* sprite_name, int32_t group, const char* a0, const char* a1, const char* a2, const char* a3,
             const char* a4) {
    CmdSetLink(sprite_name, group, a0, a1, a2, a3, a4);
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_include", &include),
    DV_BINDING("_font", &SetMessageFont),
    DV_BINDING("_frame", &frame),
    DV_BINDING("_setbgcolor", &setbgcolor),
    DV_BINDING("_effect", &effect),
    DV_BINDING("_layer", &CmdLayer),
    DV_BINDING("_skip", &skip),
    DV_BINDING("_wait", &CmdWait),
    DV_BINDING("_strict_wait", &CmdStrictWait),
    DV_BINDING("_patch", &patch),
    DV_BINDING("_sprite", &sprite),
    DV_BINDING("_rename", &rename_object),
    DV_BINDING("_block_thumbnail", &block_thumbnail),
    DV_BINDING("_trans", &trans),
    DV_BINDING("_stand", &stand),
    DV_BINDING("_capture", &capture),
    DV_BINDING("_clear", &clear),
    DV_BINDING("_priority", &priority),
    DV_BINDING("_haslink", &haslink),
    DV_BINDING("_clearlink", &clearlink),
    DV_BINDING("_setlink", &setlink),
    DV_BINDING("_startlink", &CmdStartLink),
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const script_api::row_t> NovelBindings() { return kRows; }

void SetMessageFont(double scale, int32_t weight, bool italic, bool underline, bool strike_out, const char* face,
                    int32_t red, int32_t green, int32_t blue) {
    // Changes the record of the window that is current at the call; other windows keep their
    // fonts.
    MessageWindow& w = MessageWindowRecord(CurrentMessageWindow());
    // The settings' description is the message font made at start.
    const D3DFont::SDesc& settings = DefaultMessageFontDesc();
    const std::string name = face ? face : "";
    if (!name.empty()) {
        // Starting from the settings' description drops whatever an earlier call left, so the
        // commands do not add up.
        w.font_desc = settings;
        const size_t room = sizeof w.font_desc.logfont.lfFaceName - 1;
        if (name.size() > room) DebugPrintA("_font: face name cut to %d bytes: %s", static_cast<int>(room), name.c_str());
        // The whole field is zeroed and one byte is held back from the copy, so the name always
        // ends in a zero and no rest of a longer default name remains.
        std::memset(w.font_desc.logfont.lfFaceName, 0, sizeof w.font_desc.logfont.lfFaceName);
        std::memcpy(w.font_desc.logfont.lfFaceName, name.data(), std::min(name.size(), room));
        w.byte_flag = 0;
    } else {
        w.font_desc = DefaultMessageFontDesc();
        w.byte_flag = 1;
    }
    LOGFONTA& f = w.font_desc.logfont;
    // A negative weight keeps the weight of the settings.
    if (weight >= 0) f.lfWeight = weight;
    const int32_t base = GetMessageMeasures().base;
    // Both steps cut the fraction: a base of 24 gives 26.4 and so a cell of 26, and a scale of
    // 1.25 then gives 32.5 and a height of 32. A scale that is not finite ends as height 0, and
    // the clamp keeps the cast within the range of a LONG.
    const auto cell = static_cast<float>(static_cast<int32_t>(base * 1.1));
    const double height = std::trunc(static_cast<double>(cell * static_cast<float>(scale)));
    f.lfHeight = std::isfinite(height) ? static_cast<LONG>(std::clamp(height, -2147483648.0, 2147483647.0)) : 0;
    f.lfItalic = italic ? 1 : 0;
    f.lfUnderline = underline ? 1 : 0;
    f.lfStrikeOut = strike_out ? 1 : 0;
    // Looked up by face name, so it has to follow the choice of the face above.
    w.font_desc.vertical_offset = GetFontBaselineOffset(f.lfFaceName, true);
    // Compares the weight after the override: asking for 700 where the settings have 400 selects
    // flags 3. With an unchanged weight, the two low flag bits of the settings decide.
    const bool plain = f.lfWeight == settings.logfont.lfWeight && (settings.flags & 3u) == 0;
    w.font_desc.flags = plain ? 4u : 3u;
    w.text_colour = 0xFF000000u | (static_cast<DWORD>(red & 0xFF) << 16) | (static_cast<DWORD>(green & 0xFF) << 8) |
                    static_cast<DWORD>(blue & 0xFF);
}

void CmdLayer(const char* picture, const char* layer, int32_t alpha, int32_t red, int32_t green, int32_t blue,
              int32_t priority, double width, double height) {
    const bool named = layer && *layer;
    // Without a layer name the background is meant, at priority 0; a named layer starts at 1. A
    // priority of 0 or more overrides both.
    const std::string name = named ? layer : "BG";
    const int32_t at = priority >= 0 ? priority : (named ? 1 : 0);
    const std::string p = picture ? picture : "";
    if (p.empty()) {
        // An empty picture makes a layer of plain colour. The alpha needs no mask, since the shift
        // pushes its higher bits out.
        const D3DCOLOR colour = (static_cast<DWORD>(alpha) << 24) | (static_cast<DWORD>(red & 0xFF) << 16) |
                                (static_cast<DWORD>(green & 0xFF) << 8) | static_cast<DWORD>(blue & 0xFF);
        // Here width and height are sizes in whole units, so 640.9 becomes 640. A negative size or
        // NaN takes the fallback, 1280 by 720.
        const auto size = [](double v, double fallback) {
            if (!(v >= 0.0)) return fallback;
            return static_cast<double>(static_cast<uint32_t>(std::min(v, 4294967295.0)));
        };
        (void)CreateLayer(name.c_str(), colour, at, static_cast<float>(size(width, 1280.0)),
                          static_cast<float>(size(height, 720.0)));
    } else {
        std::string path = p;
        // A name beginning with '#' is passed on as it stands, a bare "#" becoming "#BG". Other
        // names are picture files: they are recorded as seen under the script's own name, before
        // the folder is put in front.
        const bool own = p[0] != '#';
        if (!own) {
            if (path == "#") path += "BG";
        } else {
            RecordSeenFlag(p);
            path = "visual\\" + p;
        }
        // For a picture the same two arguments are factors instead of sizes, and a negative one
        // means 1.0.
        const float sx = width >= 0.0 ? static_cast<float>(width) : 1.0f;
        const float sy = height >= 0.0 ? static_cast<float>(height) : 1.0f;
        // The cache switch is global, so its former value is put back after the load instead of a
        // plain 0; a caller that had already set it keeps its setting.
        const int32_t bypass = D3D_ImageCacheBypass;
        D3D_ImageCacheBypass = 1;
        (void)LoadLayerPicture(kSceneLayer, name.c_str(), path.c_str(), at, sx, sy, own);
        D3D_ImageCacheBypass = bypass;
    }
    CurrentTargetName() = name;
}

int32_t CmdWait(const char* target, double seconds, bool clear_text) {
    if (clear_text) {
        SaveSnapshot().notice = 1;
        PageCommands().current_page_text.clear();
    }
    end_text_wait();
    // Zero when effects are off or a replay runs, so an unnamed wait then lasts 0 ms, or 1 ms
    // while messages are skipped.
    const double t = effects_on() ? seconds : 0.0;
    // A named wait answers at once and leaves the page wait untouched; the script has to ask again
    // while it gets 2. Layers are searched before sprites and sprites before models, so the first
    // kind with that name decides.
    if (target && *target) {
        if (const CLayer* l = FindSceneLayer(target)) return l->commands.empty() ? 1 : 2;
        if (const CSprite* s = FindSceneSprite(target)) return s->commands.empty() ? 1 : 2;
        if (const CM2DModel* m = FindSceneModel(target)) return m->commands.empty() ? 1 : 2;
        return 0;
    }
    const uint32_t ms = GetSystemFlagValue(MsgSkipFlag) ? 1u : milliseconds(t);
    Story().page_wait = ms;
    if (ScriptLoading()) Replay().skipped_effect_time += ms / 1000.0;
    return 0;
}

void CmdStrictWait(double time, bool mode) {
    end_text_wait();
    double t = effects_on() ? time : 0.0;
    // While messages are skipped, this replaces the requested time, even where effects are off.
    if (GetSystemFlagValue(MsgSkipFlag)) t = GetElapsedSeconds() + 0.0001;
    StoryState& st = Story();
    st.strict_wait_time = ScriptLoading() ? 0.0 : std::max(0.0, t);
    if (!(st.strict_wait_time == st.strict_wait_time)) st.strict_wait_time = 0.0;
    // The sign tells a strict wait without time from one that has time left: with mode set, 0
    // seconds stores -1 and 2 seconds stores 1. Without mode it is 0 for either.
    st.strict_wait_mode = !mode ? 0 : (st.strict_wait_time == 0.0 ? -1 : 1);
}

void CmdStartLink(bool cancel_allowed, const char* cursor_target, const char* label) {
    request_snapshot(true);
    LinkState& links = Links();
    SelectMenuState& menus = SelectMenus();
    // A load that runs up to a stop ends at this choice: the mark is set and the code goes on to
    // the live link wait below, so the player chooses here.
    if (menus.load_until_stop) {
        menus.load_stop_reached = true;
    } else if (ScriptLoading()) {
        int32_t index = 0;
        // The index is checked because the history may be shorter than the script's choices. In
        // that case the error is logged, the result counts as 0 and the "Code" variable keeps its
        // value.
        if (menus.replay_index >= 0 && static_cast<size_t>(menus.replay_index) < menus.history.size()) {
            const ChoicePair& pair = menus.history[static_cast<size_t>(menus.replay_index)];
            index = pair.result;
            SetScriptVar("Code", pair.code);
        } else {
            DebugPrintA("Script Loading Error. startlink");
        }
        // Moves on even when no entry was found, so that each replayed choice uses up one place in
        // the history.
        ++menus.replay_index;
        // A negative result is a cancelled choice. Where cancelling is allowed its links stay in
        // place; any other result removes them.
        if (!(cancel_allowed && index < 0)) ClearSpriteLinks();
        links.default_name.clear();
        links.active = 0;
        links.cancel_allowed = 0;
        links.cancel_latch = 0;
        links.hovered = -1;
        return;
    }
    end_text_wait();
    ++links.pending_animations;
    dunvel::input_services::shell().SetCursorKind(1);
    const std::string target = cursor_target ? cursor_target : "";
    if (dunvel::settings::Settings().CursorAutoMove && !target.empty()) {
        std::optional<POINT> point;
        if (const SceneObject* o = FindSceneObject(target.c_str()); o && o->sprite) {
            // Aims at where the sprite is heading, taken from its first queued move: kind 2 holds
            // an absolute place and kind 3 an offset, so a sprite at x 100 with an offset of 40
            // puts the cursor at 140.
            for (const ObjectCommand& c : o->sprite->commands) {
                if (c.kind == 2) point = POINT{static_cast<LONG>(c.value1.f()), static_cast<LONG>(c.value2.f())};
                else if (c.kind == 3)
                    point = POINT{static_cast<LONG>(o->sprite->x + c.value1.f()),
                                  static_cast<LONG>(o->sprite->y + c.value2.f())};
                if (point) break;
            }
        }
        // With no such move queued, the sprite's present position is used.
        if (!point)
            if (const CSprite* s = FindSceneSprite(target.c_str()))
                point = POINT{static_cast<LONG>(s->x), static_cast<LONG>(s->y)};
        if (point) {
            // The point is in window coordinates, while SetCursorPos expects screen coordinates.
            // Without a main window it is used unconverted.
            POINT p = *point;
            if (const HWND main = dunvel::startup::AppState().main_window) (void)ClientToScreen(main, &p);
            (void)SetCursorPos(p.x, p.y);
        }
    }
    // The live wait starts with nothing hovered. These fields are set in full, so nothing of an
    // earlier link wait carries over into this one.
    links.hovered = -1;
    links.active = 1;
    links.cancel_allowed = cancel_allowed ? 1 : 0;
    links.cancel_latch = cancel_allowed ? 1 : 0;
    links.default_name = label ? label : "";
}
