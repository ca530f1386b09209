// What the camp tests share: fake devices, shells, sound and fonts over a
// null device; processes named like the ones the camp wraps, which record
// what they saw when updated; a facility that opens menus made by the test;
// plain menus whose decisions return a result the test sets; and a frame
// step that runs the top process and the menu registry as the frame does.
#pragma once

#include "camp/camp_system.h"
#include "camp/node.h"
#include "engine/draw_tree.h"
#include "engine/process.h"
#include "engine/system_menu_services.h"
#include "script/host/story_state.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"
#include "support/fake_menu_services.h"
#include "support/null_device.h"
#include "ui/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::camp::testing {

using names_t = std::vector<std::string>;

inline names_t stack_names() {
    names_t out;
    for (const CProcess* p : ProcessStack()) out.push_back(p->name);
    return out;
}

// A process that notes, at each update, the stack's top and whether "Camp"
// would have been updated, and the camp nesting depth.
class probe_process_t : public CProcess {
public:
    struct seen_t {
        std::string top;
        int camp_update_enabled;  // -1: no "Camp" process
        int32_t under_camp;
    };
    explicit probe_process_t(const char* name) : CProcess(name) {}
    int Update(double) override {
        const CProcess* camp = CProcess::FindProcess("Camp");
        seen.push_back({CProcess::GetTopProcess()->name, camp ? camp->update_enabled : -1, script_under_camp()});
        if (throw_on_update) throw std::runtime_error("update failed");
        return 1;
    }
    int Draw() override { return 1; }

    std::vector<seen_t> seen;
    bool throw_on_update = false;
};

// A menu of `rows` rows carrying the values 1 to rows; each decision answers
// `result` through apply_result and keeps what apply_result said.
class test_menu_t : public menu_node_t {
public:
    test_menu_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage, int32_t rows,
                int32_t visible = -1)
        : menu_node_t(self, system, lineage), rows(rows), visible(visible) {
        rebuild();
    }

    void rebuild() override {
        ++builds;
        const auto at = default_child_position();
        std::shared_ptr<menu_widget_t> out;
        build(out, 25, at.first == INT_MIN ? 100 : at.first, at.second == INT_MIN ? 100 : at.second, visible, 200, 0,
              [this](menu_widget_t& w, store_t&) {
                  for (int32_t i = 1; i <= rows; ++i) w.add_text_row("row " + std::to_string(i), any::CAny(int64_t(i)));
              });
    }
    void decide(const menu2::CMenu2Item*, const any::CAny& value, advance_info& input, bool) override {
        decided.push_back(value.int64());
        handled = apply_result(result, input);
    }
    void on_row(const any::CAny* value, std::vector<std::shared_ptr<void>>& out) override {
        rows_seen.push_back(value ? value->int64() : -1);
        out.push_back(extra_maker ? extra_maker() : std::make_shared<int>(0));
    }
    void on_suicide(bool owner_going) override {
        if (closing_log) closing_log->push_back(name);
        menu_node_t::on_suicide(owner_going);
    }

    int32_t rows;
    int32_t visible;
    int32_t result = 0;
    bool handled = false;
    int builds = 0;
    std::string name;
    std::vector<std::string>* closing_log = nullptr;
    std::vector<int64_t> decided;
    std::vector<int64_t> rows_seen;
    std::function<std::shared_ptr<void>()> extra_maker;
};

class test_command_t : public command_menu_base_t {
public:
    test_command_t(const std::weak_ptr<node_t>& self, system_t& system, const lineage_t& lineage)
        : command_menu_base_t(self, system, lineage) {
        rebuild();
    }
    void rebuild() override {
        std::shared_ptr<menu_widget_t> out;
        build(out, 25, 40, 100, -1, 160, 0, [](menu_widget_t& w, store_t&) {
            w.add_text_row("items", any::CAny(int64_t(1)));
            w.add_text_row("close", any::CAny(int64_t(2)));
        });
    }
    void decide(const menu2::CMenu2Item*, const any::CAny&, advance_info&, bool) override {}
};

class counting_status_t : public status_view_t {
public:
    void show_unit(int32_t unit_id) override { shown.push_back(unit_id); }
    std::vector<int32_t> shown;
};

// Opens what `opener` makes (nothing when it is empty).
class test_facility_t : public facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>& out, system_t& system) override {
        asked.push_back(&system);
        out = status;
    }
    void make_money_viewer(std::shared_ptr<void>& out, system_t& system) override {
        asked.push_back(&system);
        out = money;
    }
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t& system) override {
        asked.push_back(&system);
    }
    void open(system_t& system) override {
        ++opened;
        if (opener) opener(system);
    }

    std::function<void(system_t&)> opener;
    std::shared_ptr<counting_status_t> status;
    std::shared_ptr<void> money;
    std::vector<system_t*> asked;
    int opened = 0;
};

class camp_fixture : public testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        ASSERT_TRUE(ProcessStack().empty());
        ASSERT_EQ(live_camp_nodes(), 0);
        core::reset_minimum_sub_steps();
        draw::reset_screen_matrix();
        system_menu::reset_system_menu_listeners();
        menu2::CWidgets::GetInstance().reset_for_test();
        menu_focus_stack().clear();
        Links().pending_animations = 0;
        input.repeat_delay = 0.5;
        input.repeat_interval = 0.125;
    }
    void TearDown() override {
        camp_process().release_body();
        for (CProcess* p : processes) p->Release();
        processes.clear();
        EXPECT_TRUE(ProcessStack().empty()) << "a test left processes on the stack";
        EXPECT_EQ(live_camp_nodes(), 0);
        menu2::CWidgets::GetInstance().reset_for_test();
        system_menu::reset_system_menu_listeners();
        core::reset_minimum_sub_steps();
        draw::reset_screen_matrix();
        null_device_test::TearDown();
    }

    probe_process_t* push_process(const char* name) {
        auto* p = new probe_process_t(name);
        processes.push_back(p);
        return p;
    }

    // Starts a camp for the facility over the camp's own item actions.
    system_t* open_camp() {
        EXPECT_EQ(camp_process().launch([this] { return make_system(facility, make_camp_io()); }), 1);
        return current_camp();
    }

    // One frame as the frame step runs it: a fresh poll, the top process's
    // update, the registry's update, the top process's draw.
    void frame(double dt = 1.0 / 60.0) {
        input.next_frame();
        if (key_going_down) input.press(std::exchange(key_going_down, 0));
        if (CProcess* top = CProcess::GetTopProcess()) (void)top->Update(dt);
        menu2::CWidgets& registry = menu2::CWidgets::GetInstance();
        registry.UpdateAll(dt);
        if (CProcess* top = CProcess::GetTopProcess()) (void)top->Draw();
        registry.DrawAll();
        menu2::frame_stamps_t& s = registry.stamps();
        s.previous = s.current;
        if (++s.current == 0) s.current = 1;
    }

    // A frame in which a key goes down after the poll (it stays down until
    // released), so that the frame sees it newly pressed.
    void key_frame(int key) {
        key_going_down = key;
        frame();
    }

    // A key as the registry hands it to a menu's grid.
    static void press(menu_widget_t& widget, menu2::Input_ID id) {
        (void)widget.list().Input({id, menu2::EVENT_PRESS, 0, 0}, 0);
    }

    template <class Menu, class... Args>
    std::shared_ptr<Menu> open_menu(system_t& system, const node_t::lineage_t& lineage, Args&&... args) {
        return pre_shared::make_self<Menu>(system, lineage, std::forward<Args>(args)...);
    }

    dunvel::testing::fake_input_devices input;
    dunvel::testing::fake_shell input_shell;
    dunvel::testing::fake_core_shell shell;
    dunvel::testing::fake_sound sound;
    testing_support::fake_text_services fonts;
    testing_support::fake_menu_shell menu_shell;
    std::shared_ptr<test_facility_t> facility = std::make_shared<test_facility_t>();
    std::vector<CProcess*> processes;
    int key_going_down = 0;
};

}  // namespace dunvel::camp::testing
