// A stand-in for the script engine in tests: a real Lua state, an optional
// error handler, a list of loaded script names, scripted answers to
// CallScript, script variables and the skip flags, with a record of what the
// engine asked. It registers itself for its lifetime (the previous
// registration comes back afterwards).
#pragma once

#include "engine/script_services.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::testing {

class fake_script_host final : public script::services_t, public script::script_host_t {
public:
    struct script_call { std::string path, label; };

    // The error handler prefixes the error message with "handled: ".
    static int prefixing_error_handler(lua_State* state);

    // Registration is inline on purpose: the support library comes before the
    // engine library on a test's link line.
    explicit fake_script_host(bool with_error_handler = true)
        : lua_(open_state()), handler_(with_error_handler ? &prefixing_error_handler : nullptr),
          previous_(script::set_services(this)) {}
    ~fake_script_host() {
        script::set_services(previous_);
        close_state(lua_);
    }

    // False: the engine is registered but its host is down (script_host() is null).
    bool host_present = true;
    std::vector<string_t> scripts;
    string_t label;
    // Answers to CallScript, oldest first; 0 once they run out.
    std::deque<int> call_answers;
    std::vector<script_call> calls;
    std::map<std::string, int32_t> variables;
    bool skip_flag = false;
    bool skip_request = false;
    int update_skip_state_calls = 0;
    int clear_skip_flag_calls = 0;

    void set_error_handler(script::native_function_t handler) { handler_ = handler; }

    lua_State* state() override { return lua_; }
    script::native_function_t error_handler() override { return handler_; }
    std::vector<string_t> loaded_scripts() override { return scripts; }
    string_t& saved_label() override { return label; }

    script::script_host_t* host() override { return host_present ? this : nullptr; }
    int CallScript(const char* path, const char* label) override;
    void UpdateSkipState() override { ++update_skip_state_calls; }
    void clear_skip_flag() override {
        ++clear_skip_flag_calls;
        skip_flag = false;
    }
    bool skip_requested() override { return skip_request; }
    int32_t GetScriptVar(const char* name) override;
    void SetScriptVar(const char* name, int32_t value) override { variables[name] = value; }

private:
    static lua_State* open_state();
    static void close_state(lua_State* state);

    lua_State* lua_;
    script::native_function_t handler_;
    script::services_t* previous_;
};

}  // namespace dunvel::testing
