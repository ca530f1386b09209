/*
 * Puts the story back to its starting state, either the message screen alone or the whole scene,
 * with the first done as a step of the second. The full reset closes the menus and the script host
 * before it releases the processes, and writes the system flags and story state after that, so
 * that what the teardown changes is overwritten. Other layers register their own release functions
 * in two slots: the reset calls the effects one itself and hands the models one out through a
 * getter. A one-shot flag lets a caller weaken the next message screen reset.
 */
#include "script/scene/scene_reset.h"

#include "app/settings.h"
#include "device/music.h"
#include "device/texture_file_cache.h"
#include "engine/hook_slot.h"
#include "engine/process.h"
#include "script/host/LuaScript.h"
#include "script/message/button_bar.h"
#include "script/message/char_queue.h"
#include "script/message/enter_cursor.h"
#include "script/message/message_log.h"
#include "script/message/message_window.h"
#include "script/scene/object_commands.h"
#include "script/message/page_commands.h"
#include "script/message/read_flags.h"
#include "script/bindings/save_point.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/scene_commands.h"
#include "script/scene/scene_links.h"
#include "script/scene/scene_restore.h"
#include "script/scene/scene_update.h"
#include "script/message/select_menu.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"

namespace {
dunvel::hook_slot<release_effects_t> g_release_effects{"script/scene_reset.ReleaseAllEffects"};
dunvel::hook_slot<release_effects_t> g_release_models{"script/scene_reset.ReleaseSceneModels"};
bool g_keep_scene = false;
}  // namespace

release_effects_t SetReleaseAllEffects(release_effects_t release) { return g_release_effects.set(release); }

release_effects_t SetReleaseSceneModels(release_effects_t release) { return g_release_models.set(release); }

release_effects_t ReleaseSceneModelsHook() { return g_release_models.get(); }

bool& KeepSceneOnce() { return g_keep_scene; }

void ResetMessageScreen(bool full) {
    // The flag is spent by whichever reset comes first, even one called with `full` false, so it
    // has to be set right before the reset it is meant for.
    if (g_keep_scene) {
        g_keep_scene = false;
        full = false;
    }
    ClearSpriteLinks();
    Links().hovered = -1;
    StoreSystemFlagWord(FaceRight, 0);
    StoreSystemFlagWord(MultiMsg, 0);
    StoreSystemFlagWord(MsgUpper, 0);
    story_services::scene().ResetMessageScreen(full);
}

void ResetScene() {
    auto& scene = story_services::scene();
    Story().restart_request = 0;
    story_system::system().dismiss_menus();
    ShutdownScriptHost();
    // Dropped before the call below: a flag still set from earlier would turn this full reset into
    // one that keeps the old scene objects.
    g_keep_scene = false;
    ResetMessageScreen(true);
    // A choice on screen belongs to the story being reset: left alive, it
    // would hold the next story's script and stay drawn over the title.
    DiscardChoiceMenus();

    ResetSaveSnapshot();
    GetMessageLog().Clear();
    ClearCharacterQueue();

    MessageTextState& text = MessageText();
    text.text_speed = -1.0;
    text.draw_point_x = text.draw_point_y = 0x7FFFFFFF;
    text.chars_per_line = 28;
    Story().pending_advance = 0;
    Story().page_wait_request = 0.0;
    EnterCursor().enabled = 1;
    EnterCursor().follows_text = 0;
    EnterCursor().glyph = 0;

    // From the top: a process told of its release may still look below it.
    auto& stack = ProcessStack();
    // The top is read afresh on each pass because a release may change the stack; the loop ends
    // only once nothing is left on it.
    while (!stack.empty()) {
        CProcess* top = stack.back();
        top->OnRelease();
        const size_t before = stack.size();
        // A holder may keep the process alive; it must still leave the stack.
        while (stack.size() == before && stack.back() == top && top->Release() > 0) {
        }
    }
    ResetSceneState();
    // The slot stays empty until an effect layer registers, hence the test.
    if (const auto& hook = g_release_effects.get()) hook();
    story_system::system().reset_game_data();

    // Opaque black, as alpha, red, green, blue.
    scene.SetBackgroundColour(0xFF000000u);
    for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 1);
    for (int32_t flag : {MsgAutoMode, DisableSkip, DisableLog, DisableRecord, DisableSystemMenu, DisableInput,
                         DisableSavePoint, DisableSelSkip, MsgSkipFlag, SkipRender, CancelLoadSkip,
                         EnableRealtimeScene, MsgSkipMode, DisableCtrlSkip, ThumbnailMosaic})
        StoreSystemFlagWord(flag, 0);
    // The story's waits, the curtain and the links; the debug window and the
    // real-time clock stay.
    const int32_t strict_mode = Story().strict_wait_mode;
    ResetStoryState();
    // Only whether the mode was on survives the story state reset: 0 stays 0 and any other value,
    // say 2, becomes -1, the value SettleScene also puts back when it ends a wait.
    Story().strict_wait_mode = strict_mode != 0 ? -1 : 0;
    // Without an input manager the wheel rests at 0.
    ScriptWheelAccumulator() = 0;
    SetWheelAccumulatorFromInput();
    ResetButtonBarVisibility();

    scene.ClearBackVoices();
    Story().curtain_timer = 0.0;
    // Command durations add up in this total, so it is cleared together with the pending list;
    // otherwise the next story would begin with the old commands' time in it.
    CommandTimeTotal() = 0.0;
    PendingObjectCommands().clear();
    StoreSystemFlagWord(SSUploadEnable, 0);
    (void)StopMusic();
    scene.StopAllVoices();
    // Also empties the list of kept loops, so the end of a later replay finds no loop of the old
    // story to start again.
    StopLoopingSounds();
    scene.InitScriptVariables(true, true);

    MessageText().page_unread = 0;
    ReadFlags().dirty = 0;
    ReadFlags().last_page = -1;
    Story().curtain_timer = 0.0;
    TextureFileCache::Clear();

    SelectMenus().history.clear();
    // RestoreSceneAfterLoad takes this count as its target and does nothing at 0, so a load has to
    // put its saved count in after this reset.
    PageCommands().page_count = 0;
    SavePoint().no_text = 1;
    ResetReplayState();
}
