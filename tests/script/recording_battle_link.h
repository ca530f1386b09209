// A recording stand-in of the battle behind the dungeon bindings: every
// operation is written to `calls` as "name arg arg ..." (cells as "x,z") and
// answers from the fields below. Installed for its lifetime.
#pragma once

#include "script/bindings/battle_link.h"

#include <cstdio>
#include <string>
#include <vector>

namespace scripttest {

// Turns the calls a binding makes into lines of text and gives canned answers, so a test can
// compare the lines and choose what the binding gets back. The constructor installs the object and
// the destructor puts the earlier link back, so nested objects must end in the reverse order of
// their making. Apart from has_battle and save_disabled, which leave no line, the operations hand
// their answer, name and arguments to note, which writes each argument through the text overload
// for its type.
class recording_battle_link final : public script_api::battle_link_i {
public:
    // Members are initialised in the order of their declaration and previous_ is the last, so
    // calls and the answer fields already exist when the object is installed. With previous_
    // declared first, the link would be in place before they were built.
    recording_battle_link() : previous_(script_api::set_battle_link(this)) {}
    ~recording_battle_link() override { (void)script_api::set_battle_link(previous_); }

    std::vector<std::string> calls;
    // Besides a test's own setting, initialize turns this on and release turns it off. initialize
    // does so even when answer is false.
    bool battle = false;      // has_battle
    bool answer = true;       // every boolean operation's answer
    int32_t number = 7;       // every number operation's answer
    // What player_cell answers; empty until a test sets it.
    std::optional<script_api::grid_cell_t> cell;
    // What save_disabled answers. It has three states: empty, which is the default, true and
    // false.
    std::optional<bool> disabled;

    // For example, init_floor(3, 1, 0, true) records "init_floor 3 1 0 true" and returns 7 unless
    // number was changed.
    int32_t init_floor(int32_t id, int32_t maze, int32_t param, bool flag) override {
        return note(number, "init_floor", id, maze, param, flag);
    }
    bool next_floor(bool a, bool b, bool c) override { return note(answer, "next_floor", a, b, c); }
    bool accel_hungry() override { return note(answer, "accel_hungry"); }
    bool snow_floor() override { return note(answer, "snow_floor"); }
    bool rain_floor() override { return note(answer, "rain_floor"); }
    // The answer is fixed at 1.5 and follows none of the fields.
    std::optional<double> dead_time() override { return note(std::optional<double>(1.5), "dead_time"); }
    bool has_battle() override { return battle; }
    bool initialize(bool flag) override {
        battle = true;
        return note(answer, "initialize", flag);
    }
    // An operation without a result gives note a 0 that is dropped, so it is recorded the same way
    // as the others.
    void on_initialized() override { note(0, "on_initialized"); }
    std::optional<bool> save_disabled() override { return disabled; }
    bool has_restore() override { return note(answer, "has_restore"); }
    bool restore_data() override { return note(answer, "restore_data"); }
    bool load_stratum(bool flag) override { return note(answer, "load_stratum", flag); }
    // The quotes keep an empty name or one with spaces readable in the line: room 4 with the name
    // "a b" and false gives "load_raw_stratum 4 'a b' false".
    bool load_raw_stratum(int32_t room, const std::string& name, bool flag) override {
        return note(answer, "load_raw_stratum", room, "'" + name + "'", flag);
    }
    bool run() override { return note(answer, "run"); }
    void release() override {
        battle = false;
        note(0, "release");
    }
    bool is_visible() override { return note(answer, "is_visible"); }
    void set_visible(bool visible) override { note(0, "set_visible", visible); }
    bool is_active() override { return note(answer, "is_active"); }
    void set_active(bool active, bool keep) override { note(0, "set_active", active, keep); }
    bool disable_save() override { return note(answer, "disable_save"); }
    bool is_finish_asap() override { return note(answer, "is_finish_asap"); }
    bool finish_asap() override { return note(answer, "finish_asap"); }
    bool reserve_win_event() override { return note(answer, "reserve_win_event"); }
    bool set_player(int32_t leader, script_api::grid_cell_t c, int32_t dir) override {
        return note(answer, "set_player", leader, c, dir);
    }
    std::optional<script_api::grid_cell_t> player_cell() override { return note(cell, "player_cell"); }
    int32_t player_dir() override { return note(number, "player_dir"); }
    int32_t opposite_dir(int32_t x, int32_t z, int32_t race) override {
        return note(number, "opposite_dir", x, z, race);
    }
    int32_t room_size_x() override { return note(number, "room_size_x"); }
    int32_t room_size_z() override { return note(number, "room_size_z"); }
    int32_t add_any_unit(int32_t race, script_api::grid_cell_t c, int32_t dir, int32_t a5, int32_t a6) override {
        return note(number, "add_any_unit", race, c, dir, a5, a6);
    }
    bool add_select_item(script_api::grid_cell_t c) override { return note(answer, "add_select_item", c); }
    bool carry_enemy(int32_t id) override { return note(answer, "carry_enemy", id); }
    bool add_initial_enemy(int32_t mode, int32_t count) override {
        return note(answer, "add_initial_enemy", mode, count);
    }
    bool add_initial_stop() override { return note(answer, "add_initial_stop"); }
    bool add_initial_trap(bool flag) override { return note(answer, "add_initial_trap", flag); }
    bool add_initial_item() override { return note(answer, "add_initial_item"); }
    // Only the number of items is recorded, not the items. The cast picks the int32_t overload of
    // text; where size_t is wider than uint32_t, the bare size would fit several overloads equally
    // well and not compile.
    void add_initial_stop_sp(const dunvel::battle::stop_sp_value_t& x) override {
        note(0, "add_initial_stop_sp", static_cast<int32_t>(x.items.size()));
    }
    bool reserve_zako() override { return note(answer, "reserve_zako"); }
    bool reserve_mutant() override { return note(answer, "reserve_mutant"); }
    void added_summons() override { note(0, "added_summons"); }
    void preload(int32_t race) override { note(0, "preload", race); }
    bool cancel_drops(uint32_t mask) override { return note(answer, "cancel_drops", mask); }
    int32_t add_reward_item(script_api::grid_cell_t c, int32_t dir, float rate, int32_t level, bool flag) override {
        return note(number, "add_reward_item", c, dir, rate, level, flag);
    }
    // The id is written in hex, unlike the mask of cancel_drops, which is written in decimal: an
    // id of 31 appears as 0x0000001F.
    void popup_kotodama(uint32_t id, bool flag) override { note(0, "popup_kotodama", hex(id), flag); }
    void popup_youkon(int32_t count, bool flag) override { note(0, "popup_youkon", count, flag); }
    void store_music_no(int32_t music) override { note(0, "store_music_no", music); }
    bool is_stay_enemy() override { return note(answer, "is_stay_enemy"); }
    int32_t enemy_count() override { return note(number, "enemy_count"); }
    bool is_stop_the_world() override { return note(answer, "is_stop_the_world"); }
    bool look_player(float seconds) override { return note(answer, "look_player", seconds); }
    // The structure is spread out into ten arguments, so a test's expected line must list them in
    // this order.
    bool look_boss(const script_api::look_boss_t& a) override {
        return note(answer, "look_boss", a.mode, a.x, a.y, a.z, a.first, a.second, a.third, a.single, a.light,
                    a.seconds);
    }
    void on_initialized_floor() override { note(0, "on_initialized_floor"); }
    void on_change_mp() override { note(0, "on_change_mp"); }
    bool is_operation_guide() override { return note(answer, "is_operation_guide"); }
    void set_operation_guide(bool show, float a, double time) override {
        note(0, "set_operation_guide", show, a, time);
    }
    std::string guide_text(int32_t entry, int32_t device, int32_t style, bool last) override {
        return note(std::string("guide"), "guide_text", entry, device, style, last);
    }
    std::string key_text(int32_t action, int32_t selector) override {
        return note(std::string("keys"), "key_text", action, selector);
    }

    // Always eight digits after the prefix, ten characters in all, which fits the buffer with its
    // closing zero. It is public, so a test can build its expected line with it.
    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", v);
        return text;
    }

private:
    static std::string text(bool v) { return v ? "true" : "false"; }
    static std::string text(int32_t v) { return std::to_string(v); }
    static std::string text(uint32_t v) { return std::to_string(v); }
    // Going through float gives a double and a float of the same value the same text. %g keeps six
    // significant digits, so 1234567 is written as 1.23457e+06 and close values can look equal.
    static std::string text(double v) { return text(static_cast<float>(v)); }
    static std::string text(float v) {
        char t[32];
        std::snprintf(t, sizeof t, "%g", static_cast<double>(v));
        return t;
    }
    static std::string text(const std::string& v) { return v; }
    // Without this overload a C string would convert to bool rather than to std::string and be
    // written as "true".
    static std::string text(const char* v) { return v; }
    static std::string text(script_api::grid_cell_t c) { return std::to_string(c.x) + "," + std::to_string(c.z); }
    // The fold appends the arguments from left to right, each after one space, so a call without
    // arguments leaves the bare name. With race 2, cell (3, 5), direction 1 and two zeros,
    // add_any_unit gives "add_any_unit 2 3,5 1 0 0". The result comes back unchanged, which lets
    // an operation record and answer in one statement.
    template <class R, class... A>
    R note(R result, const char* name, A... args) {
        std::string line = name;
        ((line += " " + text(args)), ...);
        calls.push_back(line);
        return result;
    }
    script_api::battle_link_i* previous_;
};

}  // namespace scripttest
