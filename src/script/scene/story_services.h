// What the script process, the system flags and the state dump ask of the
// story's scene parts that have their own homes: the message windows and
// their typewriter text, the enter cursor, the backlog, the button bar, the
// scene objects and their links, the voices, the save snapshot, the choice
// menu, the read flags, the variable-check window and the message log.
//
// Each operation has a default that answers as a scene with none of these:
// no window shown and no lines laid out, every character shown, no backlog,
// no links, no voice playing, nothing drawn, and "se002" and the other
// interface sounds played through the sound layer. A part that exists
// overrides its operations in the registered object.
//
// Main thread only.
#pragma once

#include "platform/win32/win32_base.h"

#include <optional>
#include <string>
#include <vector>

namespace story_services {

// The header of the save a dump describes.
struct save_header_info {
    std::string title;
    uint32_t size = 0;
    uint32_t version = 0;
    uint16_t program_version = 0;
    std::string product_name, file_name, label;
};

// A scene object a link points at: its position and, for a sprite, the
// bounds of its current frame (empty without a frame); for a layer, the
// rectangle centred on its position with twice its pivot as size.
struct link_target {
    POINT position{};
    RECT bounds{};
    bool sprite = false;
};

// A scene object as the save snapshot's busy test sees it: its thumbnail
// block byte and, for each of its layer, sprite and model, the durations in
// seconds of the commands on that part's list (none: the object has no such
// part).
struct snapshot_object {
    uint8_t thumbnail_block = 0;
    std::optional<std::vector<double>> layer, sprite, model;
};

// The battle process as the save snapshot sees it.
struct battle_view {
    bool draw = true;
    int32_t active_mode = 1;
};

class scene_i {
public:
    // ---- message windows (window 0 lower, 1 upper) ----
    [[nodiscard]] virtual bool WindowShown(int window) { (void)window; return false; }
    [[nodiscard]] virtual bool WindowHasLines(int window) { (void)window; return false; }
    virtual void SetWindowLineCount(int window, int count) { (void)window; (void)count; }
    virtual void ShowMessageWindow(int window) { (void)window; }
    virtual void HideMessageWindows(int window, bool immediate) { (void)window; (void)immediate; }
    // Both records to state 0 and line count -1, then reset, lower first.
    virtual void ResetBothMessageWindows() {}
    [[nodiscard]] virtual double WindowFadeTimer() { return 0.0; }
    virtual void SetWindowFadeTimer(double seconds) { (void)seconds; }
    // The rest of the message screen reset (objects, bar, cursor, fonts, models).
    virtual void ResetMessageScreen(bool full) { (void)full; }
    // Draws the windows' back pictures, frames, faces, the bar and the text planes.
    virtual void DrawMessageWindows() {}

    // ---- typewriter text and enter cursor ----
    [[nodiscard]] virtual bool AllCharactersShown() { return true; }
    // Every pending character gets reveal time 0.
    virtual void RevealAllCharacters() {}
    [[nodiscard]] virtual bool IsWheelAdvance() { return false; }
    // Advances the character clock and draws what is due; shows the enter
    // cursor when nothing is left to reveal.
    virtual void RevealCharacters(double step) { (void)step; }
    virtual void ShowEnterCursor(bool show) { (void)show; }
    virtual void EnsureEnterCursor() {}
    virtual void BeginEnterCursorMode() {}
    virtual void EndEnterCursorMode() {}
    virtual void UpdateEnterCursorMode() {}
    virtual void PlaceEnterCursor() {}

    // ---- backlog and button bar ----
    [[nodiscard]] virtual bool IsBacklogOpen() { return false; }
    // Opens at the newest page.
    virtual void OpenBacklog() {}
    virtual void CloseBacklog() {}
    // While the backlog is active `step` becomes the smallest step, so the
    // scene behind it stands still.
    virtual void HandleBacklogInput(POINT mouse, double& step, bool& handled) { (void)mouse; (void)step; (void)handled; }
    virtual void DrawBacklog() {}
    virtual void UpdateButtonBarVisibility(POINT mouse, double step) { (void)mouse; (void)step; }
    virtual void HandleButtonBarInput(POINT mouse, double step, bool& handled, bool& in_client) {
        (void)mouse; (void)step; (void)handled; (void)in_client;
    }
    virtual void MoveCursorOffButtonBar(POINT mouse, bool& in_client) { (void)mouse; (void)in_client; }
    virtual void RefreshButtonEnables() {}

    // ---- scene ----
    virtual void ScriptSceneUpdate(double step) { (void)step; }
    virtual void ScriptSceneDraw(double alpha) { (void)alpha; }
    virtual void ScriptUpdateModels(double step) { (void)step; }
    virtual void PeriodicCopy() {}
    virtual void SnapshotForSave() {}
    // The scene objects with their command lists, in list order.
    virtual std::vector<snapshot_object> SnapshotObjects() { return {}; }
    // The current battle process; none when there is none.
    virtual std::optional<battle_view> CurrentBattle() { return std::nullopt; }
    // Every scene object removed (the clear command without a name).
    virtual void ClearSceneObjects() {}
    virtual void SetBackgroundColour(DWORD colour) { (void)colour; }
    // With `full`, the Morph2D renderer, its screen sprite and every model
    // released and the model clock reset; always the model interaction list
    // emptied.
    virtual void ResetSceneModels(bool full) { (void)full; }
    // The scene object a link names; none when neither a sprite nor a layer has the name.
    virtual std::optional<link_target> FindLinkTarget(const std::string& name) { (void)name; return std::nullopt; }
    virtual void EnterSpriteLink(int link) { (void)link; }
    virtual void LeaveSpriteLink(int link) { (void)link; }
    virtual void SelectSpriteLink(int link) { (void)link; }
    // The hint pictures ("_" + a link's sprite name) after a mouse move.
    virtual void UpdateLinkHints(int hovered) { (void)hovered; }

    // ---- sound ----
    [[nodiscard]] virtual bool AnyVoicePlaying() { return false; }
    virtual void StopAllVoices() {}
    // The next voice started stops the others first.
    virtual void NextVoiceStopsOthers() {}
    virtual void UpdateBackVoices(double step) { (void)step; }
    // The background voice channels removed; resumed (each with voices plays).
    virtual void ClearBackVoices() {}
    virtual void ResumeBackVoices() {}
    // The story's music by number from a start value at a volume percent;
    // stopped as a script stops it.
    virtual void PlayMusic(int32_t number, int32_t start, int32_t volume) { (void)number; (void)start; (void)volume; }
    virtual void StopMusicByScript() {}
    // A sound effect (with a name, or empty) at a volume percent, repeated or once.
    virtual void CmdPlaySound(const std::string& file, const std::string& name, int32_t volume, bool repeat) {
        (void)file; (void)name; (void)volume; (void)repeat;
    }
    // An interface sound of folder kind 8 at the sound-effect volume.
    virtual void PlayInterfaceSound(const char* name);

    // ---- menus, read flags, developer windows, log ----
    [[nodiscard]] virtual bool ChoicePending() { return false; }
    [[nodiscard]] virtual bool AllMenusFinished() { return true; }
    // The items of the active menu of the GUI toolkit; none when no menu is active.
    virtual std::optional<std::vector<std::string>> ActiveMenuItems() { return std::nullopt; }
    virtual void SaveReadFlagsIfChanged() {}
    // The variable-check window (null when it cannot be made).
    virtual HWND OpenVariableCheckWindow(HWND owner) { (void)owner; return nullptr; }
    virtual save_header_info CurrentSaveHeader() { return {}; }
    // Writes the message log's part of the state dump.
    virtual void DumpMessageLog() {}
    // A saved game is being replayed.
    [[nodiscard]] virtual bool ScriptLoading() { return false; }
    // The script variables of a new game (keeping the game data when asked).
    virtual void InitScriptVariables(bool new_game, bool keep_game_data) { (void)new_game; (void)keep_game_data; }

protected:
    ~scene_i() = default;
};

// The story's scene (ProgramStoryScene, script/scene/story_scene.h) unless
// another is registered. Register (null: the defaults above) and return the
// previous registration. A registered object must outlive its registration.
scene_i* set_scene(scene_i* scene);
scene_i& scene();

}  // namespace story_services
