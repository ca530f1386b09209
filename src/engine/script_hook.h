// The script hook of a core: a queue of script label requests that the core
// runs from inside its own sub-steps (the battle's system object carries one).
//
// Code of the derived core appends requests; the core's advance runs them,
// oldest first, while its process is the top of the process stack. A label
// that continues asynchronously (a message window waiting for the player)
// stops the core's sub-steps for the frame; the `after` function of the
// request started last runs at the next running step. While requests are
// pending the hook keeps the core alive through a token in its life list; the
// draw step drops the token once the queue is empty and the process is on top.
//
// Main thread only.
#pragma once

#include "engine/advance_info.h"
#include "engine/noncopyable.h"
#include "engine/string.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class CProcess;

namespace dunvel::core {

class core_t;
struct life_list_t;

class has_adv_t : noncopyable {
public:
    struct request_t {
        string_t script;  // a script name (made a path of kind 6); empty: the default script
        string_t label;
        std::function<void()> before;
        std::function<void()> after;
    };

    // `default_script` is a script path, used as it is.
    explicit has_adv_t(core_t* core, string_t default_script = {});
    // Runs a pending `after` once, lets go of the token and collects the
    // script host's garbage before the requests and functions go.
    ~has_adv_t();

    // Runs the queued requests when the record is running and the process is
    // on top; true when a label continued asynchronously.
    bool step(CProcess* process, advance_info& record, life_list_t& life);
    void draw_step(CProcess* process, life_list_t& life);

    string_t default_script;
    std::deque<request_t> requests;  // oldest first
    std::function<void()> pending_after;
    uint8_t stopped = 0;
    std::shared_ptr<int> token;  // present while requests keep the core alive
    core_t* core;

private:
    void keep_core_alive(life_list_t& life);
};

}  // namespace dunvel::core
