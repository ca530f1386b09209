// A battle core for the screen tests: an engine core with a 3D layer whose
// advancer list is stepped directly with the sub-step record a test asks for
// (running, top process, step length), and the facade made on it.
#pragma once

#include "battle/system/script_requests.h"
#include "engine/core.h"
#include "engine/pre_shared.h"
#include "interface/implement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dunvel::screen_testing {

class battle_core final : public core::has_3d_t, public core::core_t {
public:
    explicit battle_core(const std::shared_ptr<battle_core>& self) : core::has_3d_t(), core::core_t(self, this, nullptr) {
        // The layer's back link, without registering the layer's own nodes.
        core::has_3d_t::core = this;
    }
};

struct screen_fixture : ::testing::Test {
    std::shared_ptr<battle_core> core = pre_shared::make_self<battle_core>();
    battle::script_requests_t requests;
    std::unique_ptr<Interface::interface_t> ui =
        std::make_unique<Interface::interface_t>(core.get(), core.get(), &requests, nullptr);
    std::vector<std::string> log;

    // One core sub-step.
    void step(double dt = 1.0 / 60.0, bool running = true, bool on_top = true) {
        advance_info info;
        info.dt = dt;
        info.game_dt = running ? dt : 0.0;
        info.active = 1;
        info.on_top = on_top ? 1 : 0;
        info.enabled = running ? 1 : 0;
        info.running = running ? 1 : 0;
        core->advancers().advance_all(info);
    }
    // A callback that notes `name` when it runs.
    std::shared_ptr<Interface::callback_t> note(std::string name) {
        return ui->callback_with([this, name = std::move(name)] { log.push_back(name); });
    }
};

}  // namespace dunvel::screen_testing
