// Stand-ins for what the saved game needs of the battle system, the camp
// facility, the battle HUD and the battle configuration (data/game_services.h),
// with a record of what the data layer asked of them.
//
// The counted objects start with one reference (their creator's) and only
// count: nothing is destroyed when the count reaches 0, so a test can see a
// release too many as a count below 0. Registrations are undone by the
// destructors; a counted object still held by the data layer is let go first.
#pragma once

#include "data/game_services.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace dunvel::testing {

class fake_battle_system final : public data::battle_system_i {
public:
    ~fake_battle_system() {
        if (data::battle_system() == this) data::release_battle_system();
    }

    int refs = 1;
    int releases = 0;
    bool running = false;
    bool save_result = true;
    int saves = 0;
    // What save writes into the battle document.
    std::function<void(kdl::writer_t&)> write;

    void add_ref() override { ++refs; }
    void release() override {
        --refs;
        ++releases;
    }
    bool has_running_battle() override { return running; }
    bool save(kdl::writer_t& map_document) override {
        ++saves;
        if (write) write(map_document);
        return save_result;
    }
};

class fake_camp_facility final : public data::camp_facility_i {
public:
    ~fake_camp_facility() {
        if (data::camp_facility() == this) data::release_camp_facility();
    }

    int refs = 1;
    int releases = 0;
    // The events handed on, in order.
    struct event_t {
        int32_t value_a;
        std::shared_ptr<void> object;
        int32_t value_b;
    };
    std::vector<event_t> events;

    void add_ref() override { ++refs; }
    void release() override {
        --refs;
        ++releases;
    }
    void on_event(int32_t value_a, const std::shared_ptr<void>& object, int32_t value_b) override {
        events.push_back({value_a, object, value_b});
    }
};

class fake_hud final : public data::hud_i {
public:
    fake_hud() : previous_(data::set_hud(this)) {}
    ~fake_hud() { data::set_hud(previous_); }

    int hides = 0;
    int clears = 0;
    // Hides seen when the drawers were cleared, to check the order.
    int hides_before_clear = -1;

    void hide_operation_guide() override { ++hides; }
    void clear_operation_guide_drawers() override {
        ++clears;
        hides_before_clear = hides;
    }

private:
    data::hud_i* previous_;
};

class fake_config_source final : public data::config_source_i {
public:
    fake_config_source() : previous_(data::set_config_source(this)) {}
    ~fake_config_source() { data::set_config_source(previous_); }

    std::map<uint32_t, int32_t> values;

    int32_t config_int(uint32_t n, int32_t fallback) override {
        auto it = values.find(n);
        return it == values.end() ? fallback : it->second;
    }

private:
    data::config_source_i* previous_;
};

}  // namespace dunvel::testing
