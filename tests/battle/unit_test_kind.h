// The unit base's tests: a concrete unit kind (support/plain_unit.h) and a fixture with a battle system
// and small unit, passive and condition tables.
#pragma once

#include "battle/system/battle_system.h"
#include "data/bt_config.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "data/data_test_util.h"
#include "data/game_data.h"
#include "data/table_fixtures.h"
#include "engine/core_test_support.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"
#include "support/data_folder.h"
#include "support/fake_battle_services.h"
#include "support/plain_unit.h"

#include <gtest/gtest.h>

namespace unittest {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

using test_unit = ::testsupport::plain_unit;

// The map a unit (or floor object) saves, and a document read back.
inline std::vector<uint8_t> saved_map(const object_t& object) {
    kdl::writer_t doc = kdl::writer_t::new_map_document();
    object.save(doc);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}
inline kdl::node_t read_back(const std::vector<uint8_t>& bytes) {
    return kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
}

// Unit kinds of the fixture tables.
inline constexpr int32_t kSmall = 40;      // one cell
inline constexpr int32_t kLarge = 41;      // two cells
inline constexpr int32_t kObject = 42;     // object flag
inline constexpr int32_t kFixedHp = 43;    // object flag and fixed hit points
inline constexpr int32_t kOther = 44;      // one cell, another kind

class UnitFixture : public core_testing::core_fixture {
protected:
    void SetUp() override {
        core_fixture::SetUp();
        reload();
        btConfig::unload();
        data.write("btUnit", datatest::fld_file(std::string(datatest::kUnitFields) + unit_row(kSmall, 1, 0, 0) +
                                                unit_row(kLarge, 2, 0, 0) + unit_row(kObject, 1, 0, 0x02) +
                                                unit_row(kFixedHp, 1, 0x02, 0x02) + unit_row(kOther, 1, 0, 0)));
        data.write("btPassive", datatest::fld_file(std::string(datatest::kPassiveFields) + passive_rows()));
        data.write("btCondition", datatest::fld_file(std::string(datatest::kConditionFields) + R"(
            0x24000005 0 0 0
            0x24000010 0 0 0
            0x24000011 0 0 0
        )"));
        data::reset_game_data();
    }
    void TearDown() override {
        clear_append_conditions_cache();
        system.reset();
        data::reset_game_data();
        btConfig::unload();
        reload();
        core_fixture::TearDown();
    }
    // Rows the tests add to the passive table.
    virtual std::string passive_rows() const { return "\n"; }

    // id, size and flag bytes 69 and 70 of a unit row.
    static std::string unit_row(int32_t id, int32_t size, int b, int c) {
        return std::to_string(id) + " 0 1 " + std::to_string(size) + " 0 0 0 0 0 0  0 0 0 0 0  0  0 " +
               std::to_string(b) + " " + std::to_string(c) + " 0 0 0\n";
    }

    static void reload() {
        info::unit_table().request_reload();
        info::passive_inf_table().request_reload();
        info::condition_inf_table().request_reload();
    }

    system_t& battle() {
        if (!system) system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        return *system;
    }

    std::shared_ptr<test_unit> make(int32_t info_id, int32_t x, int32_t z, uint32_t type = 0x100,
                                    system_t* owner = nullptr) {
        unit_init_t init = make_unit_init(owner, counter, info::find_unitinf(info_id), x, z, 4, type, {1, 2, 3, 4});
        return std::make_shared<test_unit>(init);
    }

    dunvel::testing::fake_battle_services services;
    testsupport::data_folder data;
    std::shared_ptr<system_t> system;
    uint32_t counter = 1;
};

}  // namespace unittest
