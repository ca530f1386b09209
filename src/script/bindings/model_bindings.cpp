/*
 * Lets scripts load scene models into layers and drive their motions, expressions, speed, lip sync
 * and stand pictures. The Cmd functions do the work for the first group of bindings and can be
 * called from native code as well. Commands given no model name fall back on one shared target
 * name, which loading a layer or a stand model replaces, so the order of script calls matters.
 * Layer, motion and expression commands report what they show through the seen hook. Eye, touch
 * and idle reactions are only queued here as interaction entries.
 */
#include "script/bindings/model_bindings.h"

#include "app/shell_state.h"
#include "device/texture_file_cache.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "morph2d/app/mapp_host.h"
#include "platform/win32.h"
#include "script/scene/scene_objects.h"
#include "script/scene/scene_update.h"
#include "script/scene/stand_pictures.h"
#include "script/scene/story_services.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// CurrentTargetName returns a reference to this string, so code outside can change the target as
// well as read it.
std::string g_target;
dunvel::hook_slot<seen_flag_t> g_seen{"script/model_bindings.SeenFlagHook"};

// Without a registered hook the name is simply dropped.
void seen(const std::string& name) {
    if (const auto& hook = g_seen.get()) hook(name.c_str());
}

// Null and empty both mean the current target. The result may point into g_target, so it must not
// be kept past a change of the target.
const char* or_target(const char* name) { return name && *name ? name : g_target.c_str(); }

// The interaction's fixed text fields hold whole strings only: a longer
// text is cut at the field's size less its terminating zero.
std::string field(const char* text, size_t size) {
    // Null becomes an empty text. A size of 32 keeps at most 31 bytes.
    std::string out = text ? text : "";
    if (out.size() > size - 1) out.resize(size - 1);
    return out;
}

void m2d_layer(const char* model, const char* layer, int32_t priority) { CmdM2DLayer(model, layer, priority); }
void m2d_motion(const char* group, const char* name, int32_t index) { CmdM2DMotion(group, name, index); }
const char* m2d_motion_memo(const char* motion, const char* name) { return CmdM2DMotionMemo(motion, name); }
void m2d_express(const char* expression, const char* name) { CmdM2DExpress(expression, name); }

void m2d_speed(double speed, const char* model) {
    // A leading '*' addresses the shared Morph2D clock instead of one model; the rest of the name
    // is ignored.
    if (model && model[0] == '*') {
        if (Morph2DClock* clock = GetMorph2DClock()) clock->speed = speed;
        return;
    }
    if (CM2DModel* m = FindSceneModel(or_target(model))) m->SetSpeed(speed);
}

void m2d_lipsync(bool on, const char* model) {
    if (CM2DModel* m = FindSceneModel(or_target(model))) m->SetVoiceLipSync(on);
}

void m2d_stand(const char* name, int32_t slot, double fade, int32_t easing) {
    auto& scene = story_services::scene();
    const bool loading = scene.ScriptLoading();
    double time = 0.0;
    // A fade applies only with system flag 9 on and no script load under way. A negative fade
    // means the default of 0.3, so -1 gives 0.3 and 0.5 stays 0.5. The skip flag tested next
    // overrides either with 0.
    if (GetSystemFlagValue(9) && !loading) time = fade >= 0.0 ? static_cast<double>(static_cast<float>(fade)) : 0.3;
    if (GetSystemFlagValue(MsgSkipFlag)) time = 0.0;
    // The name is a path: a longer one is cut to the path's size.
    const std::string file = field(name, 260);
    // An empty name in slot 1 removes every stand model. The cross fade is captured first, while
    // the old picture still has its objects, and the target name is left as it was.
    if (file.empty() && slot == 1) {
        (void)CaptureCrossFade(static_cast<float>(time));
        SceneList& list = SceneObjects();
        for (auto it = list.begin(); it != list.end();) {
            if (it->kind != kSceneStandModel) {
                ++it;
                continue;
            }
            ReleaseSceneRecordObjects(*it);
            // Erasing returns the next record, so the iterator advances by hand only for records
            // that stay. The objects are released beforehand, while the iterator is still valid.
            it = EraseSceneRecord(it);
        }
        return;
    }
    if (const auto& stand = GetSceneHooks().stand_model) stand(file, slot, loading ? 0.0 : time, easing);
    // A visible fade starts from the first frame: the frames that load the
    // model run with a zero step so the fade does not jump ahead.
    if (time > 1.0 / 30.0) RunState().timing_restart_count = std::max(RunState().timing_restart_count, 2);
    // The target becomes the shortened path, so later commands without a name address this stand
    // model.
    g_target = file;
}

void m2d_eyes(bool, const char* model) {
    ModelInteraction entry;
    entry.model = or_target(model);
    entry.kind = 1;
    ModelInteractions().push_back(entry);
}

void m2d_touch(const char* area, const char* group, const char* voices, const char* model) {
    ModelInteraction entry;
    entry.model = or_target(model);
    entry.kind = 2;
    entry.hit_area = field(area, 32);
    entry.group = field(group, 32);
    entry.voices = field(voices, 64);
    ModelInteractions().push_back(entry);
}

void m2d_free(double seconds, const char* group, const char* voices, const char* model) {
    ModelInteraction entry;
    entry.model = or_target(model);
    entry.kind = 3;
    // The timer starts at a full interval.
    entry.timer = entry.interval = seconds;
    entry.group = field(group, 32);
    entry.voices = field(voices, 80);
    ModelInteractions().push_back(entry);
}

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_m2d_layer", &m2d_layer),
    DV_BINDING("_m2d_motion", &m2d_motion),
    DV_BINDING("_m2d_motion_memo", &m2d_motion_memo),
    DV_BINDING("_m2d_express", &m2d_express),
    DV_BINDING("_m2d_speed", &m2d_speed),
    DV_BINDING("_m2d_lipsync", &m2d_lipsync),
    DV_BINDING("_m2d_stand", &m2d_stand),
    DV_BINDING("_m2d_eyes", &m2d_eyes),
    DV_BINDING("_m2d_touch", &m2d_touch),
    DV_BINDING("_m2d_free", &m2d_free),
};

}  // namespace

std::string& CurrentTargetName() { return g_target; }

seen_flag_t SetSeenFlagHook(seen_flag_t hook) { return g_seen.set(hook); }

void RecordSeenFlag(const std::string& name) { seen(name); }

void CmdM2DLayer(const char* model, const char* layer, int32_t priority) {
    // A plain name such as "abc" becomes "abc\abc", a file within a folder of the same name. A
    // lone "#" becomes "#BG", and other names starting with "#" pass unchanged.
    std::string path = model ? model : "";
    if (path == "#") path += "BG";
    else if (path.empty() || path[0] != '#') {
        // Recorded before the folder is added, so the seen record holds the plain name. Names
        // starting with "#" are not recorded.
        seen(path);
        path = path + "\\" + path;
    }
    const bool named = layer && *layer;
    const std::string name = named ? layer : "BG";
    // A negative priority asks for the default: 1 for a named layer, 0 for the unnamed one, which
    // is "BG".
    if (priority < 0) priority = named ? 1 : 0;
    // The old value is saved and put back, not reset to 0, so a bypass the caller had already
    // switched on survives. A return added between the two writes would leave it on.
    const int32_t bypass = D3D_ImageCacheBypass;
    D3D_ImageCacheBypass = 1;
    (void)CreateSceneModel(name.c_str(), kSceneModel, path.c_str(), priority);
    D3D_ImageCacheBypass = bypass;
    // The target is the layer's object name, not the model's path.
    g_target = name;
}

void CmdM2DMotion(const char* group, const char* name, int32_t index) {
    CM2DModel* m = FindSceneModel(or_target(name));
    if (!m) return;
    const std::string g = group ? group : "";
    // Recorded whatever the play call reports, as model name, underscore and group.
    seen(m->name + "_" + g);
    (void)m->PlayMotionByName(g.c_str(), index);
    m->drawn = 0;
}

const char* CmdM2DMotionMemo(const char* motion, const char* name) {
    // The returned pointer refers to this buffer and holds only until the next call, which clears
    // it first; a missing model therefore gives an empty text and not the previous memo.
    static std::string memo;
    memo.clear();
    CM2DModel* m = FindSceneModel(or_target(name));
    if (!m) return memo.c_str();
    const char* text = m->GetMotionMemo(motion && *motion ? motion : nullptr);
    // The memo is UTF-8 and has to pass through UTF-16 to reach the thread's code page.
    const std::u16string wide = MultiByteToWString(text, -1, &MultiByteToWideChar, CP_UTF8);
    memo = WStringToMultiByte(CP_THREAD_ACP, wide.c_str(), static_cast<int>(wide.size()));
    return memo.c_str();
}

void CmdM2DExpress(const char* expression, const char* name) {
    CM2DModel* m = FindSceneModel(or_target(name));
    if (!m) return;
    const std::string x = expression ? expression : "";
    // Uses the same pattern as motions, so a motion group and an expression with the same name
    // share one seen entry.
    seen(m->name + "_" + x);
    m->SetExpression(x.c_str());
    m->drawn = 0;
}

std::span<const script_api::row_t> ModelBindings() { return kRows; }
