// An action to build for the builder's tests and benchmark: a user, subjects
// and motions made in the test, the recording screen as the battle screen,
// and action steps that record what they were handed.
#pragma once

#include "battle/orders/act_motion.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_runner.h"
#include "battle/orders/act_steps.h"
#include "battle/orders/motion_table.h"
#include "battle/system/system_turn.h"
#include "engine/hook_slot.h"
#include "support/recording_screen.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace buildtest {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;
using dunvel::testing::recording_screen;

// The combine, scatter, item-pop and fall steps: each call is noted and a
// moment named after it goes where the step was handed its lane.
struct recording_steps final : action_steps_i {
    explicit recording_steps(recording_screen& screen) : screen(screen) {}
    void toss_step(const screen_faces_t&, chain_t& lines, const timing_t& timing, const combine_record_t& record,
                   uint64_t serial) override {
        calls.push_back("toss " + std::to_string(record.unit) + " serial " + std::to_string(serial));
        timeline_lane(lines.b, timing.combine)->push(screen.actor_command("toss", record.unit, 0.0));
    }
    void scatter_step(const screen_faces_t&, chain_t& lines, const timing_t& timing, const scatter_record_t& record,
                      uint64_t) override {
        calls.push_back("scatter " + std::to_string(record.entries.size()));
        timeline_lane(lines.b, timing.combine)->push(screen.actor_command("scatter", 0, 0.0));
    }
    void item_pop_step(const screen_faces_t&, chain_t&, const std::vector<int32_t>& items, const rect_t&, bool late) override {
        calls.push_back("items " + std::to_string(items.size()) + (late ? " late" : ""));
    }
    void push_fall(const screen_faces_t&, const push_target_t& lane, const fall_request_t& fall) override {
        calls.push_back("fall " + std::to_string(fall.unit_id) + " capture " + std::to_string(fall.capture) +
                        (fall.party ? " party" : "") + (fall.no_state ? " no-state" : ""));
        lane->push(screen.actor_command("fall", fall.unit_id, 0.0));
        tokens.push_back(fall.token);
    }
    recording_screen& screen;
    std::vector<std::string> calls;
    std::vector<std::weak_ptr<int32_t>> tokens;
};

// A unit record of the size the table stores, with its id and the flag
// bytes 0x45 to 0x47.
struct unit_record {
    std::array<uint8_t, info::unitinf_t::size> bytes{};
    explicit unit_record(int32_t id = 0) { set_id(id); }
    void set_id(int32_t id) {
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i));
    }
    info::unitinf_t view() const { return info::unitinf_t(bytes.data()); }
};

class build_base {
public:
    build_base() {
        reset_motion_table();
        (void)motion_table();  // no file: an empty table that the test fills
        reset_presentation_numbers();
        // Log lines carry the battle's running command number; a test starts
        // it at zero, whatever a battle made before it left there.
        saved_command_serial = std::exchange(dunvel::battle::command_serial(), 0);
        action_steps_hook.emplace(&set_action_steps, &steps);
        action.skill = info::skillinf_t(skill.data());
        user_record.set_id(0x01000001);
        action.user.unit_id = 1;
        action.user.type_id = 0x01000001;
        action.user.info = user_record.view();
        action.user.area = action.user.new_area = action.user.area_before = action.user.area_after = {2, 2, 3, 3};
        action.start_area = {2, 2, 3, 3};
        action.command_serial = 42;
    }
    ~build_base() {
        action_steps_hook.reset();
        reset_motion_table();
        reset_presentation_numbers();
        dunvel::battle::command_serial() = saved_command_serial;
    }
    build_base(const build_base&) = delete;
    build_base& operator=(const build_base&) = delete;

    // A motion script of the id (variant 0) named `name`.
    motion_script_t& motion(uint32_t id, const char* name) {
        motion_script_t& script = motion_table()[motion_key_t{id, 0}];
        script.name = string_t(name);
        if (action.motion_id == 0) action.motion_id = id;
        return script;
    }
    // The actor's figure reports these times for every motion.
    void times(double start, double contact, double release, double end, uint32_t unit = 1) {
        screen.figures.on_screen[unit] = motion_values_t{{start, contact, release, end}, false};
    }
    subject_t& subject(uint32_t id, uint32_t flags = 0) {
        subject_t& s = action.subjects.emplace_back();
        s.unit_id = id;
        s.type_id = static_cast<int32_t>(0x01000000 + id);
        s.flags = flags;
        s.area = s.new_area = {static_cast<int32_t>(id) * 2, 4, static_cast<int32_t>(id) * 2 + 1, 5};
        return s;
    }
    push_target_t build() {
        push_target_t result;
        action.build(result, runner);
        return result;
    }

    // The records of an operation (and unit, 0: any), in making order.
    std::vector<recording_screen::record_t> of(const std::string& op, uint32_t unit = 0) const {
        std::vector<recording_screen::record_t> found;
        for (const auto& r : screen.records)
            if (r.op == op && (unit == 0 || r.unit == unit)) found.push_back(r);
        return found;
    }
    // The first record of an operation; an empty record when there is none.
    recording_screen::record_t first(const std::string& op, uint32_t unit = 0) const {
        const auto found = of(op, unit);
        return found.empty() ? recording_screen::record_t{"none", "", 0, -2, -2} : found.front();
    }
    // The frame timeline A opened at: the actor's closing wait starts there.
    int64_t a_frame() const { return first("unit_wait", action.user.unit_id).frame; }
    // The frame timeline B opened at: the counter release's watch ends then.
    int64_t b_frame() const { return first("counter_watch").finished; }

    // Every record as "start finish op [unit] args", one a line, in making order.
    std::string trace() const {
        std::string text;
        for (const auto& r : screen.records) {
            char head[64];
            std::snprintf(head, sizeof head, "%4lld %4lld ", static_cast<long long>(r.frame),
                          static_cast<long long>(r.finished));
            text += head + r.op + (r.unit ? " [" + std::to_string(r.unit) + "]" : std::string()) +
                    (r.args.empty() ? "" : " " + r.args) + "\n";
        }
        return text;
    }

    recording_screen screen;
    recording_steps steps{screen};
    std::optional<dunvel::scoped_hook> action_steps_hook;
    uint64_t saved_command_serial = 0;
    runner_t runner{&screen};
    std::array<uint8_t, 88> skill{};
    unit_record user_record;
    act::action_t action{nullptr};
};

}  // namespace buildtest
