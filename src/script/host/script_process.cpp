/*
 * Drives the story from frame to frame: Update reads the input snapshot, decides what a press
 * means for the current page, then lets the page's waits and the script go on. Page state lives in
 * the shared Story() and link state in Links(), so whichever Script process is updated continues
 * the same page. The local flag "handled" travels down the steps of Update and closes a press that
 * was already taken to the later advance and window-toggle steps, so the order of the steps
 * matters. Links are chosen through window messages in OnMessage, and link_pad_keys turns the pad
 * into such messages.
 */
#include "script/host/script_process.h"

#include "app/frame/frame_services.h"
#include "app/window/main_window.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/d3d_app.h"
#include "device/d3d_helpers.h"
#include "engine/input_services.h"
#include "engine/registry.h"
#include "engine/scene_services.h"
#include "engine/system.h"
#include "script/host/LuaScript.h"
#include "script/scene/scene_reset.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

using story_services::scene;

const DIApplication& input() { return dunvel::input_services::devices(); }

// The high bit of a key's byte marks it as down. The range test comes first, so a code of 256 or
// more reads as not pressed instead of indexing past the table.
bool key_held(DWORD vk) { return vk < 256 && (input().keys[vk] & 0x80) != 0; }
// True only when the current snapshot has the key down and the previous one does not, so a held
// key counts once.
bool key_new(DWORD vk) { return vk < 256 && (input().keys[vk] & 0x80) && !(input().keys_previous[vk] & 0x80); }
bool mouse_new(unsigned b) {
    return (input().mouse_buttons[b] & 0x80) && !(input().mouse_buttons_previous[b] & 0x80);
}
bool pad_new(unsigned b) { return input().IsPadTriggered(b); }
bool custom_new(int index) { return key_new(GetCustomKey(index)); }

// Nine tenths of the stick's full travel, at least 1: an axis_max of 1000 gives 900. The lower
// bound keeps a centred stick below the threshold even when axis_max is 0.
LONG stick_threshold() { return std::max<LONG>(1, input().axis_max * 9 / 10); }

bool flag_set(int32_t type) { return SystemFlagWord(type) != 0; }

int current_window() { return SystemFlagWord(MsgUpper) != 0 ? 1 : 0; }

bool top_menus_open() { return dunvel::frame_services::hooks().open_toplevel_menu_count() > 0; }

HWND main_window() { return dunvel::startup::AppState().main_window; }

// The main window is the active window (or no window is).
bool main_active() {
    // GetActiveWindow knows just the windows of the calling thread, so it is also null while
    // another program is in front. A dialog of this thread makes the result false.
    const HWND active = GetActiveWindow();
    return active == nullptr || active == main_window();
}

// INT_MIN in both coordinates stands for "no position" while another window of this thread is
// active; mouse_in_client tests x for it.
POINT mouse_position() {
    if (!main_active()) return POINT{INT_MIN, INT_MIN};
    const auto p = dunvel::input_services::shell().cursor_client_position();
    return POINT{p.x, p.y};
}

bool mouse_in_client(POINT p) {
    if (!main_active() || p.x == INT_MIN) return false;
    RECT client{};
    if (!main_window() || !GetClientRect(main_window(), &client)) return false;
    return p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
}

// Sets the wheel accumulator back to its rest value, so that movement already used or refused does
// not count towards a later advance.
void set_wheel_rest() { ScriptWheelAccumulator() = input().wheel_reset; }

// Ends the page the click wait holds.
void end_page() {
    StoryState& st = Story();
    scene().SetWindowLineCount(current_window(), -1);
    st.click_wait = 0;
    st.page_wait = 0;
    st.strict_wait_time = 0.0;
    // A strict wait that is cut short leaves -1 here, while one that runs out in run_page_logic
    // leaves 0, so the two endings stay distinguishable.
    if (st.strict_wait_mode != 0) st.strict_wait_mode = -1;
    scene().HideMessageWindows(current_window(), true);
    if (dunvel::settings::Settings().VoiceSkip && scene().AnyVoicePlaying()) scene().StopAllVoices();
    if (!(input().mouse_buttons[0] & 0x80)) dunvel::input_services::shell().SetCursorKind(0);
}

// The release wait ends in the first update in which none of these holds.
bool any_story_key_down() {
    const LONG t = stick_threshold();
    // The arrow and keypad keys count for as long as they are held; the keys and pad buttons
    // further down count just in the update in which they go down.
    for (DWORD vk : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_NUMPAD2, VK_NUMPAD4, VK_NUMPAD6, VK_NUMPAD8})
        if (key_held(vk)) return true;
    for (DWORD vk : {DWORD{VK_RETURN}, DWORD{0xC3}, GetCustomKey(4), DWORD{VK_ESCAPE}, DWORD{VK_BACK}, GetCustomKey(5)})
        if (key_new(vk)) return true;
    if (std::abs(input().pad.stick_x) > t || std::abs(input().pad.stick_y) > t) return true;
    for (unsigned b = 0; b < 4; ++b)
        if (pad_new(b)) return true;
    return false;
}

// Keeps a battle or field scene under the story running.
void update_process_below(double s) {
    auto& stack = ProcessStack();
    // Walks from the top of the stack down and updates at most one process. A process with
    // updating switched off ends the walk, so nothing beneath it runs either.
    for (size_t i = stack.size(); i-- > 0;) {
        CProcess* p = stack[i];
        if (!p->update_enabled) return;
        if (p->name == "Script" || p->name == "SystemMenu") continue;
        // The extra reference keeps the process alive until its Update has returned, even if that
        // update takes it off the stack. The function returns straight after, because the stack
        // may have changed.
        p->AddRef();
        (void)p->Update(s);
        (void)p->Release();
        return;
    }
}

// Sends the pad's state as key messages with auto-repeat. If repeat_delay were 0.5 and
// repeat_interval 0.1, a stick held down would send its key at about 0, 0.5, 0.6 and 0.7 seconds.
void link_pad_keys(double s) {
    StoryState& st = Story();
    LinkState& links = Links();
    if (links.links.empty()) return;
    // The latch keeps Escape and Space from cancelling a link choice in OnMessage. It opens once
    // pad button 1, Space and Escape are all up, so a press that began earlier cannot cancel the
    // new choice.
    if (links.cancel_latch && !pad_new(1) && !key_held(VK_SPACE) && !key_held(VK_ESCAPE)) links.cancel_latch = 0;
    st.link_key_timer = std::max(0.0, st.link_key_timer - s);
    const LONG t = stick_threshold();
    uint16_t key = 0;
    // One key at most per update: buttons go before the stick, and the vertical axis before the
    // horizontal, so a diagonal push counts as up or down.
    if (pad_new(0) || pad_new(3)) key = VK_RETURN;
    else if (pad_new(1)) key = VK_SPACE;
    else if (input().pad.stick_y <= -t) key = VK_UP;
    else if (input().pad.stick_y >= t) key = VK_DOWN;
    else if (input().pad.stick_x <= -t) key = VK_LEFT;
    else if (input().pad.stick_x >= t) key = VK_RIGHT;
    // A different key, or none, drops the running delay, so the next direction is sent at once and
    // starts again with the long first delay.
    if (key != st.link_key) {
        st.link_key_timer = 0.0;
        st.link_key_first = 1;
    }
    if (key == st.link_key && st.link_key_timer != 0.0) {
        // held between repeats
    } else if (key != 0) {
        // SendMessage returns after the window has handled the key, so a link may already be
        // chosen when the later steps of this update run.
        if (main_window()) (void)SendMessageA(main_window(), WM_KEYDOWN, key, 0);
        st.link_key_timer = st.link_key_first ? input().repeat_delay : input().repeat_interval;
    }
    // The flag is set just when no repeat is running. After the first send the timer is above
    // zero, so the flag falls and the next send uses the shorter interval.
    st.link_key_first = st.link_key_timer == 0.0;
    st.link_key = key;
}

}  // namespace

CScriptProcess::CScriptProcess() : CProcess("Script") {}

CScriptProcess* TopScriptProcess() { return dynamic_cast<CScriptProcess*>(CProcess::FindProcess("Script")); }

bool LeftHeld() { return key_held(VK_LEFT) || key_held(VK_NUMPAD4); }
bool RightHeld() { return key_held(VK_RIGHT) || key_held(VK_NUMPAD6); }
int LinkCount() { return static_cast<int>(Links().links.size()); }

namespace {

// The player's advance on a page: the rest of its text at once, or the next
// page; a hidden window shows again.
void advance_page(StoryState& st, int cw, bool shown, POINT mouse, bool in_client) {
    auto& settings = dunvel::settings::Settings();
    scene().MoveCursorOffButtonBar(mouse, in_client);
    st.pending_advance = 0;
    if (st.click_wait && shown) {
        if (scene().AllCharactersShown()) {
            end_page();
        } else {
            scene().RevealAllCharacters();
            if (scene().IsWheelAdvance()) {
                // Stored for the next update, where it counts as an advance of its own: one wheel
                // movement completes the text and then ends the page.
                st.pending_advance = 1;
            } else if (st.page_wait_request > 0.0) {
                // The requested wait starts when the text is complete. It is given in seconds and
                // stored in milliseconds, so 1.5 becomes 1500; in auto mode the
                // MsgAutoNoVoiceToSkip setting drops it instead. The request is cleared both ways,
                // so it is used once.
                if (settings.MsgAutoNoVoiceToSkip && flag_set(MsgAutoMode)) {
                    st.page_wait_request = 0.0;
                    st.page_wait = 0;
                } else {
                    st.page_wait = static_cast<uint32_t>(st.page_wait_request * 1000.0);
                    st.page_wait_request = 0.0;
                }
            }
        }
    } else if (st.click_wait && !shown) {
        scene().ShowMessageWindow(cw);
        scene().ShowEnterCursor(false);
    }
    // An advance normally ends skipping as well. With MsgSkipLowCancel set, the request survives
    // while a choice is pending.
    if (!(settings.MsgSkipLowCancel && scene().ChoicePending())) ClearSkipRequest();
}

// A player's cancel on a page: it stops skipping or auto mode, closes the
// backlog, or hides and shows the message windows.
void toggle_windows_or_stop(StoryState& st) {
    auto& settings = dunvel::settings::Settings();
    // One press does one thing, in this order: stop skipping or auto mode, else close the backlog,
    // else toggle the windows.
    if (IsSkipping() || flag_set(MsgAutoMode)) {
        ClearSkipRequest();
        if (flag_set(MsgAutoMode)) {
            // Auto mode had swapped the click wait for a timed one in run_page_logic. Putting the
            // saved value back and dropping the timer makes the page wait for the player again.
            st.click_wait = st.saved_click_wait;
            if (st.saved_auto_wait) st.page_wait = 0;
        }
        StoreSystemFlagWord(MsgAutoMode, 0);
    } else if (scene().IsBacklogOpen()) {
        scene().CloseBacklog();
        scene().PlayInterfaceSound("se002");
    } else if (st.click_wait) {
        // Each window is toggled on its own, so if one is shown and the other hidden they trade
        // places. The enter cursor then follows the current window.
        for (int w = 0; w < 2; ++w) {
            if (scene().WindowShown(w)) scene().HideMessageWindows(w, false);
            else scene().ShowMessageWindow(w);
        }
        scene().ShowEnterCursor(scene().WindowShown(current_window()));
        if (settings.VoiceSkip && scene().AnyVoicePlaying()) scene().StopAllVoices();
        ClearSkipRequest();
        StoreSystemFlagWord(MsgAutoMode, 0);
    }
}

// The page's waits: auto mode, skipping, the page wait and the strict wait;
// when the page is done the script runs on.
void run_page_logic(StoryState& st, uint32_t ms) {
    auto& settings = dunvel::settings::Settings();
    // While a voice plays the function returns before any time is taken off, so the auto interval
    // starts to count after the voice has ended.
    if (flag_set(MsgAutoMode) && st.page_wait != 0) {
        if (scene().AnyVoicePlaying()) return;
        scene().StopAllVoices();
    }
    // Skipping drops every timed wait at once. The click wait stays set here and is ended further
    // down by end_page.
    if (IsSkipping()) {
        st.page_wait = 0;
        st.strict_wait_time = 0.0;
        if (st.strict_wait_mode != 0) st.strict_wait_mode = -1;
    } else {
        // A wait of 40 with steps of 16 goes 40, 24, 8, and the fourth update finds 16 not below 8
        // and ends it. The time left over is not carried on.
        if (ms < st.page_wait) {
            st.page_wait -= ms;
            return;
        }
        if (st.page_wait != 0) {
            st.click_wait = 0;
            // With MultiMsg set, the line count of the other window is reset, not that of the
            // current one: for window 0 this is 1 - 0 = 1.
            scene().SetWindowLineCount(flag_set(MultiMsg) ? 1 - current_window() : current_window(), -1);
            st.page_wait = 0;
        }
        // strict_wait_time is a point on the GetElapsedSeconds clock, not a duration, and 0.0
        // means that no such wait is set.
        if (st.strict_wait_time != 0.0) {
            if (GetElapsedSeconds() < st.strict_wait_time) return;
            st.strict_wait_time = 0.0;
            st.strict_wait_mode = 0;
        }
    }
    if (st.click_wait) {
        // Auto mode turns the click wait into a page wait of MsgAutoInterval milliseconds and
        // returns. Later updates count it down, and the script runs on when it ends. The saved
        // values let toggle_windows_or_stop undo the swap.
        if (flag_set(MsgAutoMode)) {
            st.saved_click_wait = st.click_wait;
            st.click_wait = 0;
            st.page_wait = settings.MsgAutoInterval;
            st.saved_auto_wait = static_cast<int32_t>(settings.MsgAutoInterval);
            scene().BeginEnterCursorMode();
            return;
        }
        // Without auto mode or skipping the page stays here until the player's input clears
        // click_wait.
        if (!IsSkipping()) return;
        if (scene().IsBacklogOpen()) {
            scene().CloseBacklog();
            return;
        }
        end_page();
    }
    // The page is over, so the values saved for leaving auto mode are dropped; kept, they could
    // bring back the click wait of a page already left.
    st.saved_click_wait = 0;
    st.saved_auto_wait = 0;
    scene().SaveReadFlagsIfChanged();
    if (st.debug_window) (void)SendMessageA(st.debug_window, WM_USER, 0, 0);
    // From here on this process may be gone.
    if (GetScriptHost()) (void)RunScript();
}

}  // namespace

int CScriptProcess::Update(double s) {
    StoryState& st = Story();
    const DIApplication& in = input();
    auto& settings = dunvel::settings::Settings();
    // 1. timers
    bool wheel_lock_ran = false;
    // The local flag also covers the update in which the timer runs out, so the wheel and pad
    // button 3 stay locked to the end of that update.
    if (st.wheel_lock_timer > 0.0) {
        st.wheel_lock_timer -= s;
        wheel_lock_ran = true;
    }
    if (st.wheel_cooldown_timer > 0.0) st.wheel_cooldown_timer -= s;
    // 2. wheel
    if (settings.WheelEnable && in.wheel_step > 0) {
        if (flag_set(DisableInput) || wheel_lock_ran || top_menus_open()) set_wheel_rest();
        else ScriptWheelAccumulator() += in.wheel_delta;
    }
    // 3. effects
    dunvel::scene_services::step_all_effects(s);
    // 4. milliseconds of the step
    const uint32_t ms = s <= 0.0 ? 0u : std::max<uint32_t>(1u, static_cast<uint32_t>(s * 1000.0));
    const HWND active = GetActiveWindow();
    // While another window of this thread is active, input and page logic stand still, but the
    // timers above, the effects and the scene update below go on.
    const bool other_active = active != nullptr && active != main_window();
    if (!other_active) {
        // 6. variable-check window
        char* typed = dunvel::main_window::WindowFlags().TypedTextHistory;
        // The last eight typed characters are compared without regard to case. Clearing the
        // history means the word must be typed anew to open the window another time.
        const size_t typed_length = std::strlen(typed);
        if (RunState().windowed && !st.debug_window && typed_length >= 8 &&
            lstrcmpiA(typed + typed_length - 8, "checkvar") == 0) {
            typed[0] = '\0';
            st.debug_window = scene().OpenVariableCheckWindow(main_window());
        }
        // 7. enter cursor
        scene().EnsureEnterCursor();
        // 8. processes below
        update_process_below(s);
        // 9. models
        scene().ScriptUpdateModels(s);
        if (D3DApp* app = D3DApp::instance(); app && app->device) {
            (void)app->device->SetTransform(D3DTS_PROJECTION, &app->projection());
            (void)app->device->SetTransform(D3DTS_VIEW, &app->view());
            (void)app->device->SetTransform(D3DTS_WORLD, &app->world());
        }
        // 10. pad keys for links
        link_pad_keys(s);
        // 11. skip toggle and skipping
        bool handled = false;
        // Button 3 is also one of the advance inputs below. Marking it handled keeps the same
        // press from reaching advance_page, which would clear the skip request just made.
        if (!wheel_lock_ran && !top_menus_open() && pad_new(3)) {
            UpdateSkipState();
            handled = true;
        }
        const bool skipping = IsSkipping();
        // A switch of skipping in either direction, whatever caused it, uses up this update's
        // input.
        if (skipping != (st.was_skipping != 0)) handled = true;
        st.was_skipping = skipping ? 1 : 0;
        if (skipping) {
            if (flag_set(MsgAutoMode)) {
                StoreSystemFlagWord(MsgAutoMode, 0);
                handled = true;
            }
            scene().SetWindowFadeTimer(0.0);
        } else {
            scene().SetWindowFadeTimer(std::max(0.0, scene().WindowFadeTimer() - s));
        }
        // 12. release wait
        if (st.release_wait && !any_story_key_down()) st.release_wait = 0;
        // 13. backlog and button bar
        const POINT mouse = mouse_position();
        bool in_client = mouse_in_client(mouse);
        scene().UpdateButtonBarVisibility(mouse, s);
        if (!st.release_wait) {
            scene().HandleBacklogInput(mouse, s, handled);
            scene().HandleButtonBarInput(mouse, s, handled, in_client);
        }
        const bool input_free = !st.release_wait;
        // 14. cancel input
        if (input_free && !flag_set(DisableInput) && st.click_wait && !cancel_label.empty() &&
            ((in_client && mouse_new(1)) || key_new(VK_ESCAPE) || key_new(VK_BACK) || key_new(VK_SPACE) ||
             custom_new(5) || pad_new(1) || pad_new(2))) {
            if (CScriptProcess* top = TopScriptProcess()) top->cancel_input = 1;
            scene().PlayInterfaceSound("se002");
            handled = true;
            st.click_wait = 0;
            set_wheel_rest();
            dunvel::input_services::devices().RefreshKeyState();
        }
        // 15. stick edge
        bool stick_down = false;
        const LONG t = stick_threshold();
        // Gives one advance per push. With a threshold of 900, a reading of 950 fires and further
        // readings of 950 do nothing, until one below 900 sets the latch again.
        if (in.pad.stick_y < t) st.stick_latch = 1;
        else if (st.stick_latch) {
            st.stick_latch = 0;
            stick_down = true;
        }
        // 16. advance input
        const int cw = current_window();
        const bool shown = scene().WindowShown(cw);
        if (input_free && !flag_set(DisableInput) && !handled && !top_menus_open() && !scene().IsBacklogOpen()) {
            // The wheel must have moved more than one full step downwards with its cooldown over.
            // Escape, Backspace and custom key 5 advance just while the window is hidden; with it
            // shown, Escape and custom key 5 fall to the window toggle in step 18.
            const bool advance =
                (main_active() && ScriptWheelAccumulator() < -in.wheel_step && st.wheel_cooldown_timer <= 0.0 &&
                 in.wheel_step > 0) ||
                stick_down || st.pending_advance || (in_client && mouse_new(0)) ||
                (!shown && (key_new(VK_ESCAPE) || key_new(VK_BACK) || custom_new(5))) || key_new(VK_RETURN) ||
                key_new(0xC3) || custom_new(4) || key_new(VK_DOWN) || key_new(VK_NUMPAD2) || custom_new(1) ||
                pad_new(0) || pad_new(3);
            if (advance) {
                advance_page(st, cw, shown, mouse, in_client);
                handled = true;
                set_wheel_rest();
                if (st.strict_wait_mode != 0 && st.strict_wait_time != 0.0) {
                    st.strict_wait_time = 0.0;
                    st.strict_wait_mode = -1;
                }
            }
        }
        // 17. character reveal
        scene().RevealCharacters(s);
        // 18. window toggle and cancel
        if (input_free && !flag_set(DisableInput) && !handled && !top_menus_open() &&
            (scene().WindowHasLines(current_window()) || scene().IsBacklogOpen()) &&
            ((in_client && mouse_new(1)) || key_new(VK_SPACE) || key_new(VK_ESCAPE) || custom_new(5) || pad_new(1)))
            toggle_windows_or_stop(st);
        // 19. curtain
        if (!IsSkipping()) st.curtain_timer = std::max(0.0, st.curtain_timer - s);
        if (flag_set(DisableInput) || flag_set(DisableSkip)) ClearSkipRequest();
        // 20. page logic
        if (st.curtain_timer == 0.0 && Links().pending_animations == 0 && scene().AllMenusFinished() &&
            !top_menus_open() && !scene().IsBacklogOpen())
            run_page_logic(st, ms);
    }
    // 21. scene
    scene().ScriptSceneUpdate(s);
    if (D3DApp* app = D3DApp::instance(); app && app->device) (void)D3D_SetRenderTarget(nullptr);
    scene().SnapshotForSave();
    scene().UpdateBackVoices(s);
    // 22. another process on top
    if (CProcess* top = CProcess::GetTopProcess(); top && top->name != "Script" && top->name != "SystemMenu") {
        ResetMessageScreen(top->name != "Camp");
        Story().release_wait = 1;
    }
    // 23. restart
    if (Story().restart_request) RestartScript();
    return 1;
}

int CScriptProcess::Draw() {
    if (D3DApp* app = D3DApp::instance(); app && app->device) {
        (void)D3D_SetRenderTarget(nullptr);
        // Clears the colour target to opaque black; the depth buffer is not cleared by this call.
        app->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    scene().ScriptSceneDraw(1.0);
    scene().PeriodicCopy();
    scene().DrawBacklog();
    scene().RefreshButtonEnables();
    scene().UpdateEnterCursorMode();
    if (D3DApp* app = D3DApp::instance(); app && app->device) {
        // Direct3D 9 keeps its states from one draw to the next, so those the message windows need
        // are set anew after the scene and backlog: clamped, unfiltered textures, blending on, and
        // a depth test without depth writes.
        IDirect3DDevice9* d = app->device;
        (void)d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        (void)d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        (void)d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        (void)d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        (void)d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        (void)d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        (void)d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        (void)d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        (void)d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        (void)d->SetRenderState(D3DRS_LIGHTING, FALSE);
        (void)d->SetRenderState(D3DRS_ZENABLE, TRUE);
        (void)d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        (void)d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
    scene().DrawMessageWindows();
    if (D3DApp* app = D3DApp::instance(); app && app->device) {
        (void)app->device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        (void)app->device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    scene().PlaceEnterCursor();
    return 1;
}

namespace {

POINT link_point(int i) {
    const auto target = scene().FindLinkTarget(Links().links[static_cast<size_t>(i)].sprite_name);
    return target ? target->position : POINT{0, 0};
}

// Finds the link under the pointer. Where sprites overlap, the one whose position is nearest wins:
// with the pointer at (100,100), positions (90,100) and (105,100) give 100 and 25, so the second
// is taken. The right and bottom edges lie outside.
void hover_test() {
    LinkState& links = Links();
    const POINT m = mouse_position();
    int candidate = -1;
    double best = INFINITY;
    for (size_t i = 0; i < links.links.size(); ++i) {
        const auto target = scene().FindLinkTarget(links.links[i].sprite_name);
        if (!target) continue;
        const RECT& r = target->bounds;
        const bool inside = m.x >= r.left && m.x < r.right && m.y >= r.top && m.y < r.bottom;
        if (!inside) continue;
        if (target->sprite) {
            const double dx = m.x - target->position.x, dy = m.y - target->position.y;
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                candidate = static_cast<int>(i);
            }
        } else {
            candidate = static_cast<int>(i);
        }
    }
    const int old = links.hovered;
    auto group = [&](int i) { return i < 0 ? -1 : links.links[static_cast<size_t>(i)].group; };
    // Moving between links of one group calls neither leave nor enter, though the hovered index
    // changes. Leave comes before enter, and -1 stands for no link.
    if (old == -1 || candidate == -1 || group(old) != group(candidate)) {
        if (old >= 0) scene().LeaveSpriteLink(old);
        if (candidate >= 0) scene().EnterSpriteLink(candidate);
    }
    if (candidate >= 0) dunvel::input_services::shell().SetCursorKind(2);
    links.hovered = candidate;
    scene().UpdateLinkHints(candidate);
}

// Moves the choice to the best link in the arrow's direction, measured from the hovered sprite or
// else from the pointer.
void arrow_choice(WPARAM key) {
    LinkState& links = Links();
    POINT start = mouse_position();
    if (links.hovered >= 0 && links.hovered < LinkCount()) {
        const auto target = scene().FindLinkTarget(links.links[static_cast<size_t>(links.hovered)].sprite_name);
        if (target && target->sprite) start = target->position;
    }
    int winner = -1;
    double best = INFINITY;
    for (int j = 0; j < LinkCount(); ++j) {
        if (j == links.hovered) continue;
        const POINT p = link_point(j);
        const double dx = p.x - start.x, dy = p.y - start.y;
        const double d2 = dx * dx + dy * dy;
        const double len = std::sqrt(d2);
        if (len == 0.0) continue;
        double c;
        if (key == VK_LEFT && dx < 0) c = -dx / len;
        else if (key == VK_UP && dy < 0) c = -dy / len;
        else if (key == VK_RIGHT && dx > 0) c = dx / len;
        else if (key == VK_DOWN && dy > 0) c = dy / len;
        else continue;
        // c is the cosine of the angle to the arrow. A link straight ahead at 100 pixels scores
        // 0.01 * 10000 = 100, one at (20,20) scores 0.51 * 800 = 408, so the straight one wins
        // although it is farther. With 1.0 in place of 1.01, all straight links would score 0 and
        // distance would not count.
        const double score = (1.01 - c * c) * d2;
        if (score < best) {
            best = score;
            winner = j;
        }
    }
    // With nothing hovered and no link in that direction, the nearest link is taken, so the first
    // arrow press still finds one.
    if (winner < 0 && links.hovered < 0) {
        for (int j = 0; j < LinkCount(); ++j) {
            const POINT p = link_point(j);
            const double dx = p.x - start.x, dy = p.y - start.y;
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                winner = j;
            }
        }
    }
    if (winner < 0) return;
    POINT p = link_point(winner);
    // Link positions are client coordinates, while SetCursorPos takes screen coordinates.
    if (main_window()) (void)ClientToScreen(main_window(), &p);
    (void)SetCursorPos(p.x, p.y);
    dunvel::input_services::shell().SetCursorKind(2);
    // The pointer now rests on the link: it is hovered at once, as a move
    // there would hover it, so Enter takes it without touching the mouse.
    hover_test();
}

bool link_choice_free() { return Links().active && !scene().IsBacklogOpen(); }

}  // namespace

// Returns 0 for a message it takes, even when input is off and nothing happens, and 1 for those it
// leaves alone or while the shell is suspended.
int CScriptProcess::OnMessage(HWND window, UINT message, WPARAM p1, LPARAM) {
    if (dunvel::app::shell_services().suspended()) return 1;
    StoryState& st = Story();
    LinkState& links = Links();
    const bool input_off = flag_set(DisableInput);
    switch (message) {
        case WM_MOUSEMOVE:
            // Swallows a single mouse move, then clears itself.
            if (st.mouse_move_skip) {
                st.mouse_move_skip = 0;
                return 0;
            }
            dunvel::input_services::shell().SetCursorKind(1);
            if (link_choice_free() && !links.links.empty()) hover_test();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_KEYDOWN: {
            if (input_off) return 0;
            // A left click is treated as Enter, so both choose the hovered link.
            const WPARAM key = message == WM_LBUTTONDOWN ? WPARAM{VK_RETURN} : p1;
            if (key == VK_RETURN) {
                if (link_choice_free() && links.hovered >= 0 && links.hovered < LinkCount())
                    scene().SelectSpriteLink(links.hovered);
                return 0;
            }
            if (key == VK_ESCAPE || key == VK_SPACE) {
                if (link_choice_free() && links.cancel_allowed && !links.cancel_latch) {
                    // An index of -1 reports a cancel instead of a link. Step 20 of Update waits
                    // for pending_animations to be 0, so this count decides when the script goes
                    // on.
                    scene().SelectSpriteLink(-1);
                    --links.pending_animations;
                }
                return 0;
            }
            if (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) {
                if (link_choice_free() && !links.links.empty()) arrow_choice(key);
                return 0;
            }
            return 1;
        }
        case WM_RBUTTONDOWN:
            if (!input_off && link_choice_free() && links.cancel_allowed) {
                scene().SelectSpriteLink(-1);
                --links.pending_animations;
            }
            return 0;
        case WM_MOUSEWHEEL: {
            // The delta is the high word, as the window system passes it.
            st.wheel_remainder += static_cast<int16_t>(HIWORD(p1));
            // Small deltas add up until they make a notch of 120: three of -50 give -150, which
            // posts one Down key and keeps -30. The posted arrow key then moves the link choice.
            if (st.wheel_remainder <= -120) {
                (void)PostMessageA(window, WM_KEYDOWN, VK_DOWN, 0);
                st.wheel_remainder = -((-st.wheel_remainder) % 120);
            }
            if (st.wheel_remainder >= 120) {
                (void)PostMessageA(window, WM_KEYDOWN, VK_UP, 0);
                st.wheel_remainder %= 120;
            }
            return 0;
        }
        default:
            return 1;
    }
}
