// A recording stand-in for what the top-level menus need around them (keys,
// sounds, the scene freeze, the native box, the concrete menus), a hidden main
// window for the posted messages, and a listener that writes its calls down.
#pragma once

#include "engine/hook_slot.h"
#include "engine/process.h"
#include "engine/system_menu_services.h"
#include "platform/win32.h"
#include "system/messagebox.h"
#include "system/toplevel_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dunvel::system_menu::testing {

// A menu that only remembers its kind; cancel closes it.
class plain_menu_t final : public toplevel_menu_t {
public:
    plain_menu_t(kind_t kind, bool system_menu_flag) : toplevel_menu_t(system_menu_flag), kind_(kind) {}
    kind_t kind() const override { return kind_; }
    // A positive decision does nothing, so the menu stays open until it is cancelled or dismissed.
    void on_decide(bool decided, const int32_t*) override {
        if (!decided) close(false);
    }

private:
    kind_t kind_;
};

// A test sets the answers in the fields beforehand and reads the counters and lists afterwards.
struct fake_services_t final : toplevel_services_i {
    // Virtual keys that count as held. They stay held until the test removes them;
    // refresh_key_state is only counted.
    std::set<int> keys;
    std::vector<std::string> sounds;
    int frozen = 0, thawed = 0, refreshed = 0;
    bool disabled = false;
    int native_answer = 6;
    std::vector<std::string> native_calls;
    HWND window = nullptr;

    float display_scale() override { return 1.0f; }
    bool system_menu_disabled() override { return disabled; }
    HWND main_window() override { return window; }
    bool key_down(int vk) override { return keys.count(vk) != 0; }
    void refresh_key_state() override { ++refreshed; }
    void play_sound(const char* name) override { sounds.emplace_back(name); }
    void freeze_scene() override { ++frozen; }
    void thaw_scene() override { ++thawed; }
    // Shares one list with message_box, so a test can check that the switching happens around the
    // box.
    HRESULT enable_dialog_box(bool enable) override {
        native_calls.push_back(enable ? "dialog on" : "dialog off");
        return 0;
    }
    int message_box(HWND, const char* text, const char* caption, UINT type) override {
        // Joined as text, caption and decimal type, such as "Quit?|Title|4". Text and caption must
        // not be null.
        native_calls.push_back(std::string(text) + "|" + caption + "|" + std::to_string(type));
        return native_answer;
    }
    bool disguise_shown() override { return false; }
    int32_t disguise_type() override { return 0; }
    std::shared_ptr<toplevel_menu_t> make_save_menu(bool flag, bool) override {
        return std::make_shared<plain_menu_t>(toplevel_menu_t::kind_t::save_menu, flag);
    }
    std::shared_ptr<toplevel_menu_t> make_load_menu(bool flag) override {
        return std::make_shared<plain_menu_t>(toplevel_menu_t::kind_t::load_menu, flag);
    }
};

// A single list for the whole program, which outlives each test, so SetUp has to clear it.
inline std::vector<std::string>& listener_calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline void record_listener(bool opened, bool flag, void*, int) {
    listener_calls().push_back(std::string(opened ? "opened" : "closed") + (flag ? " true" : " false"));
}

class Toplevel : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered once per run, since registering the same class name again would fail.
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "ToplevelTestWindow";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // Created without the visible style; it exists so that posted messages have a queue to
        // wait in.
        services.window = CreateWindowExA(0, "ToplevelTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                          nullptr);
        toplevel_services_hook.emplace(&set_toplevel_services, &services);
        // Listeners left by an earlier test are dropped first, so each change is written down
        // once.
        reset_system_menu_listeners();
        listener_calls().clear();
        (void)add_system_menu_listener(&record_listener, nullptr);
    }
    void TearDown() override {
        // The menus go while the fake services and the window still exist, because closing may use
        // both. Messages this posts are drained before the window is destroyed.
        dismiss_toplevel_menus();
        reset_system_menu_listeners();
        toplevel_services_hook.reset();
        drain();
        DestroyWindow(services.window);
    }
    // Every pending message of the window, oldest first.
    std::vector<UINT> drain() {
        // Messages are removed without being dispatched, so the window procedure never sees them.
        std::vector<UINT> seen;
        MSG msg{};
        while (PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE)) seen.push_back(msg.message);
        return seen;
    }
    // Advances the menus by a sixtieth of a second, or does nothing when no top-level process
    // exists.
    void frame() {
        if (auto process = find_toplevel_process()) (void)process->Update(1.0 / 60.0);
    }

    fake_services_t services;
    // Optional, so that the hook can start in SetUp and end partway through TearDown.
    std::optional<dunvel::scoped_hook> toplevel_services_hook;
};

}  // namespace dunvel::system_menu::testing
