// The screen fixture with an actor table "btActor" written into a test
// content folder, recording figures, and a 10 x 8 floor for the world
// positions of cells. `table` holds the description rows the test adds to
// the columns below; `load` writes them and drops the loaded table.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "interface/actors/actor_table.h"
#include "interface/implement.h"
#include "klib/fld_writer.h"
#include "screen_fixture.h"
#include "support/data_folder.h"
#include "support/recording_figure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dunvel::screen_testing {

// The 96-byte record's columns for the fixed-record writer.
inline const char* const actor_columns =
    "race:i32 kind:text[1] :pad[3] number:i32 name:text[24] passive:text[12] a:f32 b:f32 scale:f32 :pad[4] "
    "height:f32 depth:f32 base:f32 width:f32 tall:f32 :pad[8] flags:u8 :pad[3]\n";

struct actor_fixture : screen_fixture {
    testsupport::data_folder folder;
    testing::recording_figures figures;
    uint32_t old_width = stratum::floor_width, old_height = stratum::floor_height;

    actor_fixture() {
        stratum::set_floor_size(10, 8);
        Interface::reload_actor_table();
    }
    ~actor_fixture() override {
        // The actors go before the table they point into.
        ui.reset();
        Interface::reload_actor_table();
        stratum::set_floor_size(old_width, old_height);
    }

    // Writes "btActor" from description rows and makes the next lookup read it.
    void load(const std::string& rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(kdl::fld_text_to_file(std::string(actor_columns) + rows, bytes, error)) << error;
        folder.write("btActor", bytes);
        Interface::reload_actor_table();
    }

    static std::shared_ptr<battle::unit_actor_init_t> init(int32_t unit, int32_t race, int x = 2, int y = 3,
                                                           int dir = 4) {
        auto made = std::make_shared<battle::unit_actor_init_t>();
        made->unit_id = unit;
        made->figure_key = race;
        made->x = x;
        made->y = y;
        made->dir = dir;
        made->enemy = 1;
        return made;
    }
    std::shared_ptr<Interface::actor_t> add(int32_t unit, int32_t race, int x = 2, int y = 3, int dir = 4) {
        return ui->implement->add_actor(init(unit, race, x, y, dir));
    }
    testing::recording_figure& figure_of(const Interface::actor_t& actor) {
        return static_cast<testing::recording_figure&>(*actor.puppet);
    }
    // Pushes the command on the main driver.
    template <class C> std::shared_ptr<C> start(std::shared_ptr<C> command) {
        ui->main_driver()->push(command);
        return command;
    }
    // Steps until the command finishes (at most n steps); the steps taken.
    int run_out(const driver::node_t& node, double dt, int n = 2000) {
        int steps = 0;
        while (!node.finished() && steps < n) {
            step(dt);
            ++steps;
        }
        return steps;
    }
    Interface::implement_t* impl() { return ui->implement.get(); }
};

}  // namespace dunvel::screen_testing
