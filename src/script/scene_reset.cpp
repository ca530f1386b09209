/*
 * Tears the running story down in a fixed order: processes first, then the message screen, log and
 * menu history, music, effects and cached textures, and last the script host, flags and story
 * state. ResetScene includes a full ResetMessageScreen, which can also be called alone.
 */
#include "script/scene_reset.h"

#include "device/music.h"
#include "device/texture_file_cache.h"
#include "engine/process.h"
#include "script/LuaScript.h"
#include "script/message_log.h"
#include "script/select_menu.h"
#include "script/story_services.h"
#include "script/story_state.h"
#include "script/system_flags.h"

namespace {
release_effects_t g_release_effects = nullptr;
}

release_effects_t SetReleaseAllEffects(release_effects_t release) {
    const release_effects_t previous = g_release_effects;
    g_release_effects = release;
    return previous;
}

void ResetMessageScreen(bool full) {
    Links().links.clear();
    Links().hovered = -1;
    StoreSystemFlagWord(FaceRight, 0);
    StoreSystemFlagWord(MultiMsg, 0);
    StoreSystemFlagWord(MsgUpper, 0);
    story_services::scene().ResetMessageScreen(full);
}

void ResetScene() {
    Story().restart_request = 0;
    // From the top: a process told of its release may still look below it.
    auto& stack = ProcessStack();
    while (!stack.empty()) {
        CProcess* top = stack.back();
        top->OnRelease();
        // Releases the same process until the stack shrinks, another process is on top or its
        // count reaches 0. Without the repetition, a process with several references would be told
        // of its release again on each outer pass.
        const size_t before = stack.size();
        // A holder may keep the process alive; it must still leave the stack.
        while (stack.size() == before && stack.back() == top && top->Release() > 0) {
        }
    }
    ResetMessageScreen(true);
    GetMessageLog().Clear();
    SelectMenus().history.clear();
    Story().pending_advance = 0;
    Story().page_wait_request = 0.0;
    (void)StopMusic();
    if (g_release_effects) g_release_effects();
    TextureFileCache::Clear();
    ShutdownScriptHost();
    for (int32_t flag : {LoadEnable, SaveEnable, RestartEnable}) StoreSystemFlagWord(flag, 1);
    for (int32_t flag : {MsgAutoMode, DisableSkip, DisableLog, DisableRecord, DisableSystemMenu, DisableInput,
                         DisableSavePoint, DisableSelSkip, MsgSkipFlag, SkipRender, CancelLoadSkip,
                         EnableRealtimeScene, MsgSkipMode, DisableCtrlSkip, ThumbnailMosaic, SSUploadEnable})
        StoreSystemFlagWord(flag, 0);
    // Saved first because ResetStoryState clears it. Any non-zero mode comes back as -1, so 1
    // becomes -1 and 0 stays 0.
    const int32_t strict_mode = Story().strict_wait_mode;
    ResetStoryState();
    Story().strict_wait_mode = strict_mode != 0 ? -1 : 0;
    SetWheelAccumulatorFromInput();
}

