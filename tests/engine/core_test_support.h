// What the core, process-body and script-hook tests share: a fixture with
// fake devices, shells and sound, a null 1280 x 720 device, the screen matrix
// and sub-step minimum forgotten; test cores; and nodes that record what the
// core hands them.
#pragma once

#include "engine/core.h"
#include "engine/draw_tree.h"
#include "engine/process.h"
#include "engine/system_menu_services.h"
#include "support/fake_core_services.h"
#include "support/fake_input.h"
#include "support/null_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dunvel::core_testing {

class test_core : public core::core_t {
public:
    explicit test_core(const std::shared_ptr<test_core>& self, double factor = 5.0, core::has_3d_t* three_d = nullptr,
                       core::has_adv_t* adv = nullptr)
        : core::core_t(self, three_d, adv), factor(factor) {}

    double fast_forward_factor() override { return factor; }
    void on_boost_changed(bool boosted) override { boost_changes.push_back(boosted); }

    double factor;
    std::vector<bool> boost_changes;
};

class test_stepping_core : public core::stepping::core_t {
public:
    explicit test_stepping_core(const std::shared_ptr<test_stepping_core>& self, core::has_adv_t* adv = nullptr)
        : core::stepping::core_t(self, nullptr, adv) {}

    void on_stopped() override { ++stops; }

    int stops = 0;
};

// Keeps every record it is advanced with.
class recorder_t : public advancer::node_t {
public:
    void advance(const advance_info& info) override { seen.push_back(info); }
    std::vector<advance_info> seen;
};

// Notes that it was drawn, in a log shared by several nodes.
class draw_probe_t : public draw::node_t {
public:
    draw_probe_t(int priority, std::vector<int>* log) : draw::node_t(priority, 0.0f), log(log) {}
    void draw(const draw::draw_context&) override { log->push_back(priority()); }
    std::vector<int>* log;
};

class core_fixture : public testing_support::null_device_test {
protected:
    void SetUp() override {
        null_device_test::SetUp();
        ASSERT_TRUE(ProcessStack().empty());
        core::reset_minimum_sub_steps();
        draw::reset_screen_matrix();
        system_menu::reset_system_menu_listeners();
    }
    void TearDown() override {
        EXPECT_TRUE(ProcessStack().empty()) << "a test left processes on the stack";
        core::reset_minimum_sub_steps();
        draw::reset_screen_matrix();
        null_device_test::TearDown();
    }

    template <class Core = test_core, class... Args> std::shared_ptr<Core> make_core(Args&&... args) {
        return pre_shared::make_self<Core>(std::forward<Args>(args)...);
    }

    // A frame's input as the device layer would leave it: a fresh poll.
    void poll() { devices.next_frame(); }

    testing::fake_input_devices devices;
    testing::fake_shell input_shell;
    testing::fake_core_shell shell;
    testing::fake_sound sound;
};

}  // namespace dunvel::core_testing
