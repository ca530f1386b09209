// Stand-ins for what the battle system object asks of the battle screen and
// the battle driver: each records what it was asked and hands out resources
// whose life a test can watch. The services register themselves for their
// lifetime.
#pragma once

#include "battle/system_services.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::testing {

struct fake_battle_log {
    std::vector<std::string> commands;
    int screens_made = 0;
};

class fake_screen final : public battle::screen_i {
public:
    explicit fake_screen(fake_battle_log* log) : log(log) {}
    void collect_resources(battle::resource_list_t& list) override {
        for (const auto& r : resources) list.push_back(r);
    }
    void preload_puppet(int32_t race) override { log->commands.push_back("preload " + std::to_string(race)); }
    void cockpit_setup_player(int32_t info_id, int32_t level, const battle::hud_values_t& current,
                              const battle::hud_values_t& maxima, uint32_t floor_no) override {
        log->commands.push_back("cockpit " + std::to_string(info_id) + " " + std::to_string(level) + " mp " +
                                std::to_string(current.mp) + "/" + std::to_string(maxima.mp) + " floor " +
                                std::to_string(floor_no));
    }
    void refresh_companion_panels() override { log->commands.push_back("companions"); }
    void push_scope_update(const uint32_t* watched) override {
        watched_flags = watched;
        log->commands.push_back("scope");
    }
    void push_marker_update(uint8_t marker) override { log->commands.push_back("marker " + std::to_string(marker)); }
    void push_wait(double seconds) override { log->commands.push_back("wait " + std::to_string(seconds)); }
    void push_mp_update(int32_t mp, int32_t cap) override {
        log->commands.push_back("mp " + std::to_string(mp) + "/" + std::to_string(cap));
    }
    void push_mp_flash() override { log->commands.push_back("flash"); }
    void push_sound_effect(const char* name) override { log->commands.push_back(std::string("se ") + name); }

    struct chain final : battle::order_chain_i {
        explicit chain(std::string n) : name(std::move(n)) {}
        std::string name;
        std::vector<battle::presentation_step_t> steps;
    };
    battle::order_chain_t make_unit_actor(const battle::unit_actor_init_t& init) override {
        actors.push_back(init);
        if (fail_actors) return {};
        return std::make_shared<chain>("actor " + std::to_string(init.unit_id));
    }
    battle::order_chain_t make_driven_node() override { return std::make_shared<chain>("driven"); }
    void push(const battle::order_chain_t& to, battle::presentation_step_t step) override {
        if (auto* c = dynamic_cast<chain*>(to.get())) c->steps.push_back(step);
        steps.push_back(std::move(step));
    }

    // The marker record: the ids as a list document of signed values.
    std::vector<uint8_t> marker_record() override {
        log->commands.push_back("write markers");
        auto doc = kdl::writer_t::new_list_document();
        for (const int32_t id : markers) doc.put_int(id);
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        return bytes;
    }
    std::set<int32_t> read_marker_record(std::span<const uint8_t> bytes) override {
        log->commands.push_back("read markers");
        std::set<int32_t> ids;
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        if (const kdl::node_t::list_t* list = root.list())
            for (const kdl::node_t& element : *list)
                if (const auto [id, ok] = element.as_int(); ok) ids.insert(id);
        return ids;
    }
    void insert_marker(int32_t unit_id) override { markers.insert(unit_id); }
    battle::order_chain_t join_with_stopper(const battle::order_chain_t& first,
                                            const battle::order_chain_t& second) override {
        const auto name = [](const battle::order_chain_t& c) {
            const auto* named = dynamic_cast<const chain*>(c.get());
            return named ? named->name : std::string("?");
        };
        log->commands.push_back("stopper " + name(first) + " + " + name(second));
        return std::make_shared<chain>("stopper");
    }
    void push_hug_begin(const battle::order_chain_t& on, int32_t first_id, int32_t second_id) override {
        const auto* named = dynamic_cast<const chain*>(on.get());
        log->commands.push_back("hug " + std::to_string(first_id) + " " + std::to_string(second_id) + " on " +
                                (named ? named->name : std::string("main")));
    }
    void push_time_stop(std::function<void()> done) override {
        log->commands.push_back("time stop");
        time_stop_done = std::move(done);
    }
    void push_effect_clear() override { log->commands.push_back("effect clear"); }
    void push_tp_display(int32_t unit_id, int32_t satiety_cap, int32_t second_cap) override {
        log->commands.push_back("tp " + std::to_string(unit_id) + " " + std::to_string(satiety_cap) + " " +
                                std::to_string(second_cap));
    }
    void push_loss_overlay(int32_t first, int32_t second) override {
        log->commands.push_back("loss " + std::to_string(first) + " " + std::to_string(second));
    }
    void push_darkness_overlay(int32_t value) override { log->commands.push_back("darkness " + std::to_string(value)); }

    std::vector<battle::unit_actor_init_t> actors;
    std::vector<battle::presentation_step_t> steps;
    bool fail_actors = false;
    std::set<int32_t> markers;
    std::function<void()> time_stop_done;

    fake_battle_log* log;
    const uint32_t* watched_flags = nullptr;
    std::vector<std::shared_ptr<const void>> resources;
};

class fake_main final : public battle::main_i {
public:
    bool idle() override { return is_idle; }
    bool is_idle = true;
};

class fake_battle_services final : public battle::services_i {
public:
    fake_battle_services() : previous_(battle::set_services(this)) {}
    ~fake_battle_services() { battle::set_services(previous_); }

    std::shared_ptr<battle::screen_i> make_screen() override {
        if (fail_screen) throw std::bad_alloc();
        ++log.screens_made;
        auto made = std::make_shared<fake_screen>(&log);
        made->resources = screen_resources;
        last_screen = made;
        return made;
    }
    bool console_open() override { return console; }
    void refresh_key_state() override { ++key_refreshes; }
    bool image_cache_enabled() override { return image_cache; }
    bool load_environment(const environment_t& request) override {
        log.commands.push_back(std::string("environment ") + request.name + " detail " +
                               std::to_string(request.detail) + (request.flag ? " on" : " off"));
        return environment_ok;
    }
    void refresh_light_directions() override { log.commands.push_back("lights"); }
    void hide_operation_guide() override { log.commands.push_back("hide guide"); }

    fake_battle_log log;
    bool fail_screen = false, console = false, image_cache = true, environment_ok = true;
    int key_refreshes = 0;
    std::vector<std::shared_ptr<const void>> screen_resources;
    std::weak_ptr<fake_screen> last_screen;

private:
    battle::services_i* previous_;
};

}  // namespace dunvel::testing
