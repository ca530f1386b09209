// What the engine foundation asks of the script engine, which sits above it:
// the live script host (its Lua state, error handler and loaded scripts), the
// label call, the message window's skip state and the script variables.
//
// The script engine implements `services_t` and registers it at start-up. The
// entry points below forward to it; with nothing registered they behave as a
// program without a script host: no state, CallScript does nothing and
// returns 0, the skip request reads clear, every variable reads 0 and
// setting one does nothing, there is no call frame and a restart does
// nothing.
#pragma once

#include "engine/string.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace dunvel::script {

// Same type as the Lua library's lua_CFunction, without its header.
using native_function_t = int (*)(lua_State*);

// The one script host while it exists.
class script_host_t {
public:
    [[nodiscard]] virtual lua_State* state() = 0;
    // Message handler for protected calls; null when the host has none.
    virtual native_function_t error_handler() = 0;
    // Names of the loaded scripts, oldest first.
    virtual std::vector<string_t> loaded_scripts() = 0;
    // The label the host keeps to resume the story with; a battle starting
    // or being restored empties it.
    virtual string_t& saved_label() = 0;

protected:
    ~script_host_t() = default;
};

class services_t {
public:
    // The host, or null while there is none (before start-up, after shutdown).
    [[nodiscard]] virtual script_host_t* host() = 0;
    // Runs `label` of the script at `path` ("" for the current script). 0 when
    // the label has finished, non-zero when it continues asynchronously.
    virtual int CallScript(const char* path, const char* label) = 0;
    // Toggles skipping where allowed and sets the message window's skip flag.
    virtual void UpdateSkipState() = 0;
    virtual void clear_skip_flag() = 0;
    [[nodiscard]] virtual bool skip_requested() = 0;
    // The named script variable's integer view; 0 when it does not exist.
    virtual int32_t GetScriptVar(const char* name) = 0;
    // Sets the named script variable to an integer.
    virtual void SetScriptVar(const char* name, int32_t value) = 0;
    // The host has at least one call frame (a story is running).
    [[nodiscard]] virtual bool has_call_frame() { return false; }
    // Resets the scene and runs the start script again.
    virtual void restart_script() {}

protected:
    ~services_t() = default;
};

// Registers the script engine's services (null: none); returns the previous
// registration. The registered object must outlive its registration.
services_t* set_services(services_t* services);
[[nodiscard]] services_t* services();

// The live host, or null.
[[nodiscard]] script_host_t* script_host();
// The live host's Lua state, or null.
[[nodiscard]] lua_State* host_state();

int CallScript(const char* path, const char* label);
void UpdateSkipState();
void clear_skip_flag();
[[nodiscard]] bool skip_requested();
int32_t GetScriptVar(const char* name);
void SetScriptVar(const char* name, int32_t value);
[[nodiscard]] bool has_call_frame();
void restart_script();

}  // namespace dunvel::script
