// The story scene's frame: the scene objects advanced and removed as their
// command lists end, the models' lip sync and reactions to the mouse, and
// the draw of the scene with its transitions, mosaic, models and the curtain
// over the margins around the drawing area.
//
// Promises:
//   - The curtain's alpha stays in 0..255 whatever its time.
//   - A model interaction whose model has gone is dropped silently.
//   - What lies outside the scene (the objects' command lists, the playing
//     voices, the voice player, whether menus or the backlog are open, the
//     cursor and the click) comes through SceneHooks, so that tests replace it.
//
// Main thread only.
#pragma once

#include "platform/d3d9.h"
#include "platform/win32/win32_base.h"
#include "script/scene/scene_objects.h"

#include <functional>
#include <string>
#include <vector>

// A voice as the lip sync reads it.
struct PlayingVoice {
    std::string name;
    bool playing = false;
    int32_t level = 0;  // 0..32767
};

struct SceneHooks {
    // Each runs an object's command list for the step; false: the object ended.
    std::function<bool(SceneObject&, double)> run_layer_commands, run_sprite_commands, run_model_commands;
    std::function<std::vector<PlayingVoice>()> playing_voices;
    std::function<void(const std::string&)> play_voice;
    // Menus, widgets, system menus or the backlog open: models do not react.
    std::function<bool()> models_blocked;
    // The cursor in back-buffer pixels, whether the left button went down in
    // this frame and whether the user is active.
    std::function<POINT()> cursor;
    std::function<bool()> clicked, active;
    // The stand command of a model (name, slot, fade, easing).
    std::function<void(const std::string&, int32_t, double, int32_t)> stand_model;
};
// The hooks, the program's own (cursor, click, activity, menus) at start;
// members left empty mean: alive, no voices, nothing blocked, cursor (0, 0),
// no click, idle.
SceneHooks& GetSceneHooks();
void UseProgramSceneHooks();

struct ModelInteraction {
    std::string model;
    int32_t kind = 0;  // 1 look, 2 touch, 3 idle reaction
    double timer = 0.0;
    double interval = 0.0;
    std::string hit_area;  // at most 31 characters
    std::string group;     // at most 31
    std::string voices;    // at most 63 (touch) or 79 (idle)
};
std::vector<ModelInteraction>& ModelInteractions();

// The scene's own state; the curtain's time and the real-time clock are the
// story's (story_state.h).
struct SceneState {
    D3DCOLOR background = 0xff000000;
    bool curtain_closing = false;
    double copy_interval = 0.0;
    double copy_accumulator = 0.0;
    std::string copy_name;  // the layer the periodic copy fills
};
SceneState& GetSceneState();
// Curtain, background, copy and interactions back to a new scene.
void ResetSceneState();

// The periodic copy of `_capture`: each time the accumulator passes the
// interval the back buffer is copied into the named layer; a layer gone
// ends the copy.
void PeriodicCopy();

// The voice prefix and the model name it moves the mouth of.
struct LipSyncVoice {
    const char* prefix;
    const char* model;
};
extern const LipSyncVoice LipSyncVoiceTable[];

void ScriptSceneUpdate(double step);
void UpdateModelLipSync();
void ScriptSceneDraw(float scale);
void ScriptUpdateModels(double step);

// The threshold rule's alpha reference for an object alpha.
DWORD RuleAlphaReference(int32_t alpha);
// The rule's second texture coordinates (u, v of vertices 0..3) fitted to
// 16:9 for a back buffer of this shape.
void FitRuleCoordinates(float width, float height, float u_max, float v_max, float (&uv)[4][2]);
// The curtain's colour and bars for a curtain time; no bars when it draws
// nothing.
struct CurtainBars {
    D3DCOLOR colour = 0;
    std::vector<RECTF> bars;
};
CurtainBars CurtainFor(double time, bool closing, const RECT& area, float width, float height);
