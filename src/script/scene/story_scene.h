// The story scene the program registers with story_services: the message
// windows, their fades, the typewriter, the button bar, the save snapshot,
// the replay, the music, sounds, voices and background voices answer for
// real, and so does the backlog; the parts the story has not got keep the
// defaults of story_services::scene_i.
//
// Main thread only.
#pragma once

#include "script/scene/story_services.h"

class StoryScene : public story_services::scene_i {
public:
    bool WindowShown(int window) override;
    bool WindowHasLines(int window) override;
    void SetWindowLineCount(int window, int count) override;
    void ShowMessageWindow(int window) override;
    void HideMessageWindows(int window, bool immediate) override;
    void ResetBothMessageWindows() override;
    double WindowFadeTimer() override;
    void SetWindowFadeTimer(double seconds) override;
    void ResetMessageScreen(bool full) override;
    void DrawMessageWindows() override;

    bool AllCharactersShown() override;
    void RevealAllCharacters() override;
    void RevealCharacters(double step) override;
    void SaveReadFlagsIfChanged() override;
    bool IsWheelAdvance() override;
    void ShowEnterCursor(bool show) override;
    void EnsureEnterCursor() override;
    void BeginEnterCursorMode() override;
    void EndEnterCursorMode() override;
    void UpdateEnterCursorMode() override;
    void PlaceEnterCursor() override;

    void ClearSceneObjects() override;
    void SetBackgroundColour(DWORD colour) override;
    void ScriptSceneUpdate(double step) override;
    void ScriptSceneDraw(double alpha) override;
    void ScriptUpdateModels(double step) override;

    bool ChoicePending() override;
    bool AllMenusFinished() override;
    std::optional<std::vector<std::string>> ActiveMenuItems() override;
    void DumpMessageLog() override;
    bool ScriptLoading() override;
    bool AnyVoicePlaying() override;
    void StopAllVoices() override;
    void NextVoiceStopsOthers() override;
    void UpdateBackVoices(double step) override;
    void ClearBackVoices() override;
    void ResumeBackVoices() override;
    void PlayMusic(int32_t number, int32_t start, int32_t volume) override;
    void StopMusicByScript() override;
    void CmdPlaySound(const std::string& file, const std::string& name, int32_t volume, bool repeat) override;
    void ResetSceneModels(bool full) override;

    bool IsBacklogOpen() override;
    void OpenBacklog() override;
    void CloseBacklog() override;
    void HandleBacklogInput(POINT mouse, double& step, bool& handled) override;
    void DrawBacklog() override;
    void UpdateButtonBarVisibility(POINT mouse, double step) override;
    void HandleButtonBarInput(POINT mouse, double step, bool& handled, bool& in_client) override;
    void MoveCursorOffButtonBar(POINT mouse, bool& in_client) override;
    void RefreshButtonEnables() override;
    void SnapshotForSave() override;

    // The script variables of a fresh state and the variable-check window
    // (script/host/variable_list.h).
    void InitScriptVariables(bool new_game, bool keep_game_data) override;
    HWND OpenVariableCheckWindow(HWND owner) override;
    void PeriodicCopy() override;
    std::optional<story_services::link_target> FindLinkTarget(const std::string& name) override;
    void EnterSpriteLink(int link) override;
    void LeaveSpriteLink(int link) override;
    void SelectSpriteLink(int link) override;
    void UpdateLinkHints(int hovered) override;
};

// The program's story scene.
StoryScene& ProgramStoryScene();
