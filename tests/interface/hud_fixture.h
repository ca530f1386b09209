// A cockpit on the screen fixture with a content folder: battle
// configuration values written per test, and image records whose width
// tells their id (id - 1000 units wide), so a test reads which picture an
// image box shows without loading any file.
#pragma once

#include "data/bt_config.h"
#include "interface/hud/cockpit.h"
#include "interface/hud/hud_panels.h"
#include "klib/fld_writer.h"
#include "klib/kdl_writer.h"
#include "screen_fixture.h"
#include "support/data_folder.h"
#include "ui/image_table.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::screen_testing {

struct hud_fixture : screen_fixture {
    testsupport::data_folder data;

    hud_fixture() {
        btConfig::unload();
        std::vector<uint8_t> records;
        for (int32_t id : {1000, 1003, 1004, 1013, 1100, 1101, 1103, 1105, 1107, 1109, 1202, 1203, 1204, 1205, 1206,
                           1207, 1208, 1209, 1210, 1211}) {
            uint8_t record[64] = {};
            const float right = static_cast<float>(id - 1000);
            std::memcpy(record, &id, 4);
            std::memcpy(record + 24, &right, 4);
            std::memcpy(record + 28, &right, 4);
            std::memcpy(record + 32, "probe", 5);
            records.insert(records.end(), record, record + 64);
        }
        data.write("btImage", kdl::make_fld1(records, 64));
        widget::reload_image_tables();
    }
    ~hud_fixture() override {
        btConfig::unload();
        widget::reload_image_tables();
    }

    // Configuration values by index; the others are absent (their defaults).
    void configure(const std::map<int32_t, double>& values) {
        auto doc = kdl::writer_t::new_list_document();
        const int32_t last = values.empty() ? -1 : values.rbegin()->first;
        for (int32_t n = 0; n <= last; ++n) {
            const auto it = values.find(n);
            if (it == values.end())
                doc.put_nil();
            else
                doc.put_f64(it->second);
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        data.write("btConfig", bytes);
        btConfig::unload();
    }

    Interface::cockpit_t& cockpit() { return *ui->implement->cockpit; }
    void run(const std::shared_ptr<Interface::callback_t>& node) { ui->main_driver()->push(node); }
};

// The id of the picture an image box shows (see the fixture).
template <class Box> int32_t image_of(const Box& box) {
    return 1000 + static_cast<int32_t>(box.quad.right - box.quad.left);
}

// The DP drawer's maximum as a deviltry set of that top tier (none: built
// from the tables at the next use).
inline void use_dp_maximum(std::optional<int32_t> tier) {
    std::unique_ptr<data::deviltry_skills_t> set;
    if (tier) {
        set = std::make_unique<data::deviltry_skills_t>();
        set->max_tier = *tier;
    }
    data::deviltry_holder_reset(Interface::dp_deviltry_holder(), std::move(set));
}

}  // namespace dunvel::screen_testing
