/*
 * Gives one numbered view of the story flags, although their words live in different places: most
 * in g_words, others in the settings, the run state, the log switch or the strict wait.
 * SystemFlagWord and StoreSystemFlagWord route a number to its place, and SetSystemFlag adds the
 * side effects before it stores. Skipping is a request word plus a word derived from it, which
 * UpdateSkipState recomputes together.
 */
#include "script/host/system_flags.h"

#include "script/bindings/binding.h"
#include "script/bindings/script_api.h"

#include "app/settings.h"
#include "app/shell_state.h"
#include "engine/log.h"
#include "engine/system.h"
#include "script/message/message_window.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"

namespace {

int32_t g_words[kSystemFlagCount] = {};
bool g_started = false;

constexpr const char* kNames[kSystemFlagCount] = {
    "LoadEnable",   "SaveEnable",       "RestartEnable",  "MsgAutoMode",     "DisableSkip",
    "DisableLog",   "DisableRecord",    "DisableSystemMenu", "DisableInput", nullptr,
    nullptr,        "DisableSavePoint", "DisableSelSkip", "SSUploadEnable",  "MsgSkipFlag",
    nullptr,        "SkipRender",       "MsgUpper",       "FaceRight",       "MultiMsg",
    "CancelLoadSkip", "EnableRealtimeScene", "StrictWaitSkipped", "MsgSkipMode", "DisableCtrlSkip",
    "ThumbnailMosaic", "DebugMsgFlag",
};

bool in_range(int32_t type) { return type >= 0 && type < kSystemFlagCount; }

// Sets the two defaults on the first read or store, ahead of the stored value, so a later call
// cannot put a cleared flag back to 1.
void start() {
    if (g_started) return;
    g_started = true;
    g_words[LoadEnable] = 1;
    g_words[RestartEnable] = 1;
}

// The pointer leads into the live settings, so a store through it changes the setting itself, and
// ResetSystemFlags leaves these three alone.
DWORD* setting_of(int32_t type) {
    auto& s = dunvel::settings::Settings();
    switch (type) {
        case AdvEffectFlag: return &s.AdvEffectEnable;
        case MovieSkipFlag: return &s.MovieSkip;
        case MsgSkipLowCancelFlag: return &s.MsgSkipLowCancel;
        default: return nullptr;
    }
}

}  // namespace

const char* SystemFlagName(int32_t type) { return in_range(type) ? kNames[type] : nullptr; }

int32_t SystemFlagWord(int32_t type) {
    if (!in_range(type)) return 0;
    start();
    if (DWORD* setting = setting_of(type)) return static_cast<int32_t>(*setting);
    switch (type) {
        case StrictWaitSkipped: return Story().strict_wait_mode == -1 ? 1 : 0;
        case SkipRender: return RunState().skip_draw_request;
        case DebugMsgFlag: return LogEnabled.load();
        default: return g_words[type];
    }
}

void StoreSystemFlagWord(int32_t type, int32_t value) {
    if (!in_range(type) || type == StrictWaitSkipped) return;
    start();
    if (DWORD* setting = setting_of(type)) {
        *setting = static_cast<DWORD>(value);
        return;
    }
    switch (type) {
        case SkipRender: RunState().skip_draw_request = value; break;
        case DebugMsgFlag: LogEnabled.store(value); break;
        default: g_words[type] = value; break;
    }
}

bool SetSystemFlag(int32_t type, bool value) {
    if (!in_range(type) || type == DisableSystemMenu || type == MsgSkipLowCancelFlag || type == StrictWaitSkipped)
        return false;
    // Both numbers go through the toggle, and only when the word differs from the wanted value.
    // The toggle also ends auto mode and refreshes the buttons, which a plain store would not do.
    if (type == MsgSkipFlag || type == MsgSkipMode) {
        if ((SystemFlagWord(type) != 0) != value) UpdateSkipState();
        return false;
    }
    const int32_t before = SystemFlagWord(type);
    switch (type) {
        case DisableSkip: StoreSystemFlagWord(MsgSkipMode, 0); break;
        case DisableLog:
            if (before != 0 && story_services::scene().IsBacklogOpen()) story_services::scene().CloseBacklog();
            break;
        case DisableInput:
            StoreSystemFlagWord(MsgAutoMode, 0);
            StoreSystemFlagWord(MsgSkipMode, 0);
            break;
        case SkipRender: RunState().redo_request = value ? 1 : 0; break;
        case MultiMsg:
            // Compared as booleans, so setting the same state again does not reset the windows.
            if ((before != 0) != value) story_services::scene().ResetBothMessageWindows();
            break;
        case EnableRealtimeScene:
            if (value) {
                const double now = GetElapsedSeconds();
                // Both times start equal, so the clock begins with no elapsed time; passing true
                // again moves both to the present.
                Story().realtime_start = now;
                Story().realtime_previous = now;
            }
            break;
        default: break;
    }
    StoreSystemFlagWord(type, value ? 1 : 0);
    return before == 1;
}

bool GetSystemFlagValue(int32_t type) { return SystemFlagWord(type) == 1; }

void ResetSystemFlags() {
    g_started = true;
    for (int32_t& w : g_words) w = 0;
    g_words[LoadEnable] = 1;
    g_words[RestartEnable] = 1;
    // This switch and the log's live outside g_words, so clearing the array does not reach them.
    RunState().skip_draw_request = 0;
    LogEnabled.store(1);
}

void UpdateSkipState() {
    // Unread pages are skipped only when the player allows it; a skip never
    // starts under an open menu.
    const bool allowed = (dunvel::settings::Settings().MsgSkipUnseen || MessageText().page_unread == 0) &&
                         story_services::scene().AllMenusFinished();
    const bool requested = g_words[MsgSkipMode] != 0;
    // The request turns on only from off: one already set, or one not allowed, ends at 0.
    g_words[MsgSkipMode] = allowed && !requested ? 1 : 0;
    g_words[MsgAutoMode] = 0;
    // With DisableSkip at 1, a new request leaves MsgSkipMode at 1 and MsgSkipFlag at 0.
    g_words[MsgSkipFlag] = g_words[MsgSkipMode] && g_words[DisableSkip] == 0 && g_words[DisableInput] == 0 ? 1 : 0;
    story_services::scene().RefreshButtonEnables();
    story_services::scene().UpdateEnterCursorMode();
}

// Clears both words without touching auto mode or telling the scene.
void ClearSkipRequest() {
    g_words[MsgSkipMode] = 0;
    g_words[MsgSkipFlag] = 0;
}

