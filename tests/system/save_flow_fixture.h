// Saving and loading (save_fixture.h) with the top-level menus around them:
// a recording stand-in for the menus' services (the sounds played, the main
// window), a hidden window for the posted commands, and helpers that answer
// the message box in front and set the story's `system_voice` table.
#pragma once

#include "save_fixture.h"
#include "toplevel_fixture.h"

#include "engine/hook_slot.h"
#include "system/messagebox.h"
#include "system/toplevel_menu.h"

#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace savetest {

class SaveFlowTest : public SaveTest {
protected:
    using fake_services_t = dunvel::system_menu::testing::fake_services_t;

    void SetUp() override {
        SaveTest::SetUp();
        static bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "SaveFlowTestWindow";
            return RegisterClassExA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        services.window =
            CreateWindowExA(0, "SaveFlowTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        hook_.emplace(&dunvel::system_menu::set_toplevel_services, &services);
    }
    void TearDown() override {
        dunvel::system_menu::dismiss_toplevel_menus();
        hook_.reset();
        drain();
        DestroyWindow(services.window);
        SaveTest::TearDown();
    }

    // The box in front, or null.
    static std::shared_ptr<dunvel::system_menu::messagebox_t> front_box() {
        const auto& menus = dunvel::system_menu::toplevel_menus();
        return menus.empty() ? nullptr : std::dynamic_pointer_cast<dunvel::system_menu::messagebox_t>(menus.front());
    }
    static size_t open_menus() { return dunvel::system_menu::toplevel_menus().size(); }
    // Answers the box in front; false when there is none.
    static bool answer(int result) {
        const auto box = front_box();
        if (!box) return false;
        box->finish(result);
        return true;
    }
    // The WM_COMMAND ids posted to the window, oldest first; other messages go.
    std::vector<UINT> drain() {
        std::vector<UINT> commands;
        MSG msg{};
        while (PeekMessageA(&msg, services.window, 0, 0, PM_REMOVE))
            if (msg.message == WM_COMMAND) commands.push_back(UINT(msg.wParam & 0xFFFF));
        return commands;
    }
    // Runs Lua text in the story's state.
    static void lua(const std::string& text) {
        lua_State* L = GetScriptHost()->state();
        ASSERT_EQ(luaL_dostring(L, text.c_str()), 0) << text;
    }

    fake_services_t services;

private:
    std::optional<dunvel::scoped_hook> hook_;
};

}  // namespace savetest
