/*
 * Answers story_services calls by passing them to the free functions and shared state of the
 * message, scene and sound code; StoryScene itself holds no data. Calls arrive through
 * story_services::scene(), which hands out the object of ProgramStoryScene unless another is
 * registered. The leading :: in the bodies is essential: the methods hide free functions of the
 * same name, and where the parameters agree a call without it would recurse without end.
 */
#include "script/scene/story_scene.h"

#include "script/scene/back_voices.h"
#include "script/message/button_bar.h"
#include "script/message/char_queue.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/message/select_menu.h"
#include "script/message/message_window.h"
#include "script/message/read_flags.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_links.h"
#include "script/scene/scene_reset.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/message/skip_mode.h"
#include "script/scene/story_sound.h"
#include "script/host/system_flags.h"

namespace {

// Runs `f` with `window` as the current window, then puts the current one back.
template <class F> void as_current(int window, F&& f) {
    // The free window functions take no window number and work on the current window, which
    // MsgUpper selects, so the flag is switched for the call. Just 1 selects the upper window;
    // other numbers mean the lower one.
    const int32_t saved = SystemFlagWord(MsgUpper);
    StoreSystemFlagWord(MsgUpper, window == 1 ? 1 : 0);
    f();
    StoreSystemFlagWord(MsgUpper, saved);
}

}  // namespace

bool StoryScene::WindowShown(int window) { return MessageWindowRecord(window).state == 2; }
bool StoryScene::WindowHasLines(int window) { return MessageWindowRecord(window).line_count > 0; }
void StoryScene::SetWindowLineCount(int window, int count) { MessageWindowRecord(window).line_count = count; }

void StoryScene::ShowMessageWindow(int window) {
    as_current(window, [] { ::ShowMessageWindow(); });
}

void StoryScene::HideMessageWindows(int window, bool immediate) {
    as_current(window, [immediate] { ::HideMessageWindows(immediate); });
}

void StoryScene::ResetBothMessageWindows() { ResetMessageWindows(false); }
double StoryScene::WindowFadeTimer() { return MessageText().fade_timer; }
// The stored timer is a float, so a value such as 0.1 does not read back exactly; compare with a
// margin.
void StoryScene::SetWindowFadeTimer(double seconds) { MessageText().fade_timer = static_cast<float>(seconds); }
void StoryScene::ResetMessageScreen(bool full) {
    // `full` decides just about the scene objects here and the models at the end; the windows,
    // button sprites, cursor and font cache are reset either way.
    if (full) ClearSceneObjects();
    ResetMessageWindows(false);
    ReleaseButtonSprites();
    DestroyEnterCursor();
    EnterCursor().flags = 0;
    ClearFontCache();
    ResetSceneModels(full);
}
void StoryScene::DrawMessageWindows() { ::DrawMessageWindows(); }

bool StoryScene::AllCharactersShown() { return ::AllCharactersShown(); }
void StoryScene::RevealAllCharacters() { ::RevealAllCharacters(); }
// The free function returns true while characters remain, so the cursor is hidden during the
// reveal and shown once nothing is left.
void StoryScene::RevealCharacters(double step) { ShowEnterCursor(!::RevealCharacters(step)); }

void StoryScene::SaveReadFlagsIfChanged() { ::SaveReadFlagsIfChanged(); }
bool StoryScene::IsWheelAdvance() { return ::IsWheelAdvance(); }
void StoryScene::ShowEnterCursor(bool show) { ::ShowEnterCursor(show); }
void StoryScene::EnsureEnterCursor() {
    const EnterCursorState& c = EnterCursor();
    // Creates the sprite only when there is neither a sprite nor a glyph, the cursor is enabled
    // and file_state is not negative, so a call with a sprite in place does nothing.
    if (!c.sprite && c.enabled && !c.glyph && c.file_state >= 0) (void)CreateEnterCursor();
}
void StoryScene::BeginEnterCursorMode() { ::BeginEnterCursorMode(); }
void StoryScene::EndEnterCursorMode() { ::EndEnterCursorMode(); }
void StoryScene::UpdateEnterCursorMode() { ::UpdateEnterCursorMode(); }
void StoryScene::PlaceEnterCursor() { ::PlaceEnterCursor(); }

bool StoryScene::ChoicePending() { return ::ChoicePending(); }
bool StoryScene::AllMenusFinished() { return CMenu::AllFinished(); }

std::optional<std::vector<std::string>> StoryScene::ActiveMenuItems() {
    const CMenu* active = FramedMenus().active;
    if (!active) return std::nullopt;
    std::vector<std::string> texts;
    // An item without text adds an empty string, so positions in the result match the menu's. A
    // menu with no items gives an empty list, which differs from no active menu.
    for (const auto& item : active->items) texts.push_back(item->text.value_or(""));
    return texts;
}

void StoryScene::DumpMessageLog() { GetMessageLog().Dump(); }
bool StoryScene::ScriptLoading() { return ::ScriptLoading(); }
void StoryScene::ResetSceneModels(bool full) {
    if (full)
        if (const release_effects_t release = ReleaseSceneModelsHook()) release();
}

bool StoryScene::IsBacklogOpen() { return GetMessageLog().backlog_open(); }
void StoryScene::OpenBacklog() { GetMessageLog().OpenBacklog(false); }
void StoryScene::CloseBacklog() { (void)GetMessageLog().CloseBacklog(); }
void StoryScene::HandleBacklogInput(POINT mouse, double& step, bool& handled) {
    GetMessageLog().HandleBacklogInput(mouse, step, handled);
}
void StoryScene::DrawBacklog() { ::DrawBacklog(GetMessageLog()); }
void StoryScene::UpdateButtonBarVisibility(POINT mouse, double step) { ::UpdateButtonBarVisibility(mouse, step); }
void StoryScene::HandleButtonBarInput(POINT mouse, double step, bool& handled, bool& in_client) {
    ::HandleButtonBarInput(mouse, step, handled, in_client);
}
void StoryScene::MoveCursorOffButtonBar(POINT mouse, bool& in_client) { (void)::MoveCursorOffButtonBar(mouse, in_client); }
void StoryScene::RefreshButtonEnables() { ::RefreshButtonEnables(); }
void StoryScene::SnapshotForSave() { ::SnapshotForSave(); }

void StoryScene::ClearSceneObjects() {
    CmdClear(nullptr);
    // The interaction list is kept apart from the scene objects, so it must be emptied too or its
    // entries would outlast the models.
    ModelInteractions().clear();
}
void StoryScene::SetBackgroundColour(DWORD colour) { GetSceneState().background = colour; }
void StoryScene::ScriptSceneUpdate(double step) { ::ScriptSceneUpdate(step); }
void StoryScene::ScriptSceneDraw(double alpha) { ::ScriptSceneDraw(static_cast<float>(alpha)); }
void StoryScene::ScriptUpdateModels(double step) { ::ScriptUpdateModels(step); }

bool StoryScene::AnyVoicePlaying() { return ::AnyVoicePlaying(); }
void StoryScene::StopAllVoices() { ::StopAllVoices(); }
void StoryScene::NextVoiceStopsOthers() { Voices().next_stops_others = true; }
void StoryScene::UpdateBackVoices(double step) { ::UpdateBackVoices(step); }
void StoryScene::ClearBackVoices() { ClearBackVoiceChannels(); }
void StoryScene::ResumeBackVoices() {
    // Sets the play mark alone; a channel with no entries gets 0, so it is not marked to play.
    for (auto& [number, channel] : BackVoiceChannels()) channel.play = channel.entries.empty() ? 0 : 1;
}
// A negative start wraps in the conversion: -1 arrives as 4294967295.
void StoryScene::PlayMusic(int32_t number, int32_t start, int32_t volume) {
    ::PlayMusic(number, static_cast<uint32_t>(start), volume);
}
void StoryScene::StopMusicByScript() { ::StopMusicByScript(); }
// A kept sound restarts looping; other callers play once.
void StoryScene::CmdPlaySound(const std::string& file, const std::string& name, int32_t volume, bool repeat) {
    ::CmdPlaySound(file.c_str(), name.c_str(), volume, repeat ? 1 : 0);
}

void StoryScene::PeriodicCopy() { ::PeriodicCopy(); }
std::optional<story_services::link_target> StoryScene::FindLinkTarget(const std::string& name) {
    return ::FindLinkTarget(name);
}
void StoryScene::EnterSpriteLink(int link) { ::EnterSpriteLink(link); }
// The story process names the link it leaves: the hovered one.
void StoryScene::LeaveSpriteLink(int) { ::LeaveSpriteLink(); }
void StoryScene::SelectSpriteLink(int link) { ::SelectSpriteLink(link); }
void StoryScene::UpdateLinkHints(int hovered) { ::UpdateLinkHints(hovered); }

// Built on the first call, so story_services.cpp can take its address while its own globals are
// being initialised, whichever file's globals come first. It lives until the program ends, as a
// registered object must outlive its registration.
StoryScene& ProgramStoryScene() {
    static StoryScene scene;
    return scene;
}
