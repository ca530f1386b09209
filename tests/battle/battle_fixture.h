// The surroundings of a battle system in a test: an engine core set-up, the
// fakes of the battle services, and a game state reset before and after.
#pragma once

#include "battle/system/battle_system.h"
#include "data/game_data.h"
#include "engine/core_test_support.h"
#include "support/fake_battle_services.h"

#include <cstdint>
#include <memory>

namespace battletest {

class battle_fixture : public dunvel::core_testing::core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        dunvel::data::reset_game_data();
    }
    void TearDown() override {
        dunvel::data::reset_game_data();
        core_fixture::TearDown();
    }
    static std::shared_ptr<dunvel::battle::system_t> make_system(uint8_t construction_flag = 1, uint8_t mp_step = 0) {
        return dunvel::pre_shared::make_self<dunvel::battle::system_t>(construction_flag, mp_step);
    }
    dunvel::testing::fake_battle_services services;
};

}  // namespace battletest
