// A story process over fakes: the input devices and shell of
// tests/support/fake_input.h, the frame step's neighbours (no top menus), a
// headless main window whose procedure offers every message to the top
// process, and a recording scene in place of the message windows, backlog,
// bar, links, voices and snapshot.
#pragma once

#include "app/settings.h"
#include "app/shell.h"
#include "app/start/startup.h"
#include "engine/log.h"
#include "script/host/script_process.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "script_fixture.h"
#include "support/fake_frame_services.h"
#include "support/fake_input.h"

#include <map>

namespace scripttest {

// Methods that act on the scene append a line to `calls` in the order they happen, and several
// also update the fields below, so later queries in the same test reflect what the code did. Pure
// queries leave no line.
class recording_scene final : public story_services::scene_i {
public:
    // Installs itself and keeps whatever `set_scene` returns. The destructor puts that back, so
    // nested instances must be destroyed in reverse order of construction.
    recording_scene() : previous_(story_services::set_scene(this)) {}
    ~recording_scene() { story_services::set_scene(previous_); }

    // `w` indexes two-element arrays without a check, so only 0 and 1 are valid here and in the
    // other window methods.
    bool WindowShown(int w) override { return shown[w]; }
    bool WindowHasLines(int w) override { return lines[w]; }
    // A count of zero or less marks the window as without lines. `SetWindowLineCount(0, 3)`
    // records "lines0=3" and makes `WindowHasLines(0)` true.
    void SetWindowLineCount(int w, int count) override {
        calls.push_back("lines" + std::to_string(w) + "=" + std::to_string(count));
        lines[w] = count > 0;
    }
    void ShowMessageWindow(int w) override {
        calls.push_back("show" + std::to_string(w));
        shown[w] = true;
    }
    // Both forms clear `shown` at once and differ only in the recorded word. `lines` is left as it
    // was.
    void HideMessageWindows(int w, bool immediate) override {
        calls.push_back(std::string(immediate ? "hide-now" : "hide") + std::to_string(w));
        shown[w] = false;
    }
    // Only recorded: a test that needs the windows cleared afterwards must change `shown` and
    // `lines` itself.
    void ResetBothMessageWindows() override { calls.push_back("reset-windows"); }
    void ResetMessageScreen(bool full) override { calls.push_back(full ? "reset-screen-full" : "reset-screen"); }
    bool AllCharactersShown() override { return all_shown; }
    void RevealAllCharacters() override {
        calls.push_back("reveal-all");
        all_shown = true;
    }
    bool IsBacklogOpen() override { return backlog; }
    void CloseBacklog() override {
        calls.push_back("close-backlog");
        backlog = false;
    }
    // Counted instead of listed, so that updates do not crowd out the entries in `calls`.
    void ScriptSceneUpdate(double) override { ++scene_updates; }
    bool AnyVoicePlaying() override { return voices; }
    void StopAllVoices() override { calls.push_back("stop-voices"); }
    void PlayInterfaceSound(const char* name) override { calls.push_back(std::string("sound ") + name); }
    std::optional<story_services::link_target> FindLinkTarget(const std::string& name) override {
        auto it = targets.find(name);
        if (it == targets.end()) return std::nullopt;
        return it->second;
    }
    void SelectSpriteLink(int link) override { calls.push_back("select " + std::to_string(link)); }
    void EnterSpriteLink(int link) override { calls.push_back("enter " + std::to_string(link)); }
    void LeaveSpriteLink(int link) override { calls.push_back("leave " + std::to_string(link)); }
    std::optional<std::vector<std::string>> ActiveMenuItems() override { return menu; }
    // Hands back the owner's own handle, so no second window exists that would need destroying.
    HWND OpenVariableCheckWindow(HWND owner) override {
        calls.push_back("variable window");
        return owner;
    }
    story_services::save_header_info CurrentSaveHeader() override { return header; }
    void DumpMessageLog() override { DebugPrintA("%s", "(message log)"); }

    bool shown[2] = {};
    bool lines[2] = {};
    // Starts true, as if the text were complete. A test of text still appearing sets it to false
    // first.
    bool all_shown = true;
    bool backlog = false;
    bool voices = false;
    int scene_updates = 0;
    std::map<std::string, story_services::link_target> targets;
    // Unset and holding an empty list are different answers to `ActiveMenuItems`.
    std::optional<std::vector<std::string>> menu;
    story_services::save_header_info header;
    std::vector<std::string> calls;

private:
    story_services::scene_i* previous_;
};

class StoryTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Must come before `CreateWindowExA`, which is meant to make a headless window.
        platform::set_headless_windows(true);
        // The class stays registered between tests, so a later registration fails and is ignored.
        // The window then uses the earlier registration, which has the same procedure.
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &main_proc;
        wc.lpszClassName = "StoryTestMain";
        (void)RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "StoryTestMain", "", WS_OVERLAPPED, 100, 50, 1286, 749, nullptr, nullptr,
                                  nullptr, nullptr);
        // A failure here leaves SetUp and skips the test body, but gtest still runs TearDown,
        // which then sees a null `window_`.
        ASSERT_NE(window_, nullptr);
        dunvel::startup::AppState().main_window = window_;
        platform::testing::set_active_window(window_);
        dunvel::settings::ResetSettings();
        ResetSystemFlags();
        ResetStoryState();
        Snapshot() = SnapshotFlags{};
        input_.wheel_step = 60;
        input_.wheel_reset = 59;
        ScriptWheelAccumulator() = 59;
        shell_.mouse = {640, 360};
    }
    // Processes are released first, while the window, story state and fakes still exist. The loop
    // relies on `Release` taking the process off the stack. The base class repeats it and then
    // finds the stack empty.
    void TearDown() override {
        while (!ProcessStack().empty()) ProcessStack().back()->Release();
        Story().debug_window = nullptr;
        // The shared references to the window are cleared before it is destroyed, so none outlives
        // it.
        dunvel::startup::AppState().main_window = nullptr;
        platform::testing::set_active_window(nullptr);
        (void)DestroyWindow(window_);
        ResetSystemFlags();
        ResetStoryState();
        ScriptTest::TearDown();
    }

    // A result of 0 from the process means the message was handled and ends here. Any other
    // result, or an empty stack, passes it to the default procedure, whose answers window creation
    // depends on.
    static LRESULT main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (CProcess* top = CProcess::GetTopProcess(); top && top->OnMessage(window, message, wparam, lparam) == 0)
            return 0;
        return DefWindowProcA(window, message, wparam, lparam);
    }

    // One frame: the previous state is kept, `input` changes the current
    // one, then the top process updates by 1/60 s.
    template <class F>
    void frame(F&& input) {
        // Needs a process on the stack. The state moves on before `input` runs, so a change made
        // there differs from the previous frame and can be seen as a fresh press.
        input_.next_frame();
        // Cleared before the callback, so wheel movement lasts one frame unless `input` sets it
        // again.
        input_.wheel_delta = 0;
        input(input_);
        (void)CProcess::GetTopProcess()->Update(step_);
    }
    void frame() {
        frame([](dunvel::testing::fake_input_devices&) {});
    }
    // A page waiting for a click in the shown lower window.
    void page_waits() {
        // The fields are set directly, so this adds nothing to `calls`.
        scene_.shown[0] = true;
        scene_.lines[0] = true;
        Story().click_wait = 1;
    }

    dunvel::testing::fake_input_devices input_;
    dunvel::testing::fake_shell shell_;
    dunvel::testing::fake_frame_services frame_services_;
    // Installed when the fixture is constructed and removed after TearDown, so it covers both.
    recording_scene scene_;
    HWND window_ = nullptr;
    double step_ = 1.0 / 60.0;
};

}  // namespace scripttest
