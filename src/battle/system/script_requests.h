// The battle's script request record: the script state the battle runs under
// and the queue of requests the battle screen hands to the scripts. Each
// request names what it asks for with two texts and carries two function
// objects; the screen's `wait_adv` waits for the queue to drain.
//
// Main thread only.
#pragma once

#include "engine/string.h"

#include <deque>
#include <functional>

struct lua_State;

namespace dunvel::battle {

struct script_request_t {
    string_t first;
    string_t second;
    std::function<void()> on_first;
    std::function<void()> on_second;
};

struct script_requests_t {
    lua_State* state = nullptr;
    std::deque<script_request_t> queue;
};

}  // namespace dunvel::battle
