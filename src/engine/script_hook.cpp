/*
 * Drains a queue of label requests from inside the owning process's update. Each running step
 * first calls the function left over by an earlier request, then starts labels until the queue is
 * empty or one continues asynchronously. Queue and token work as a pair: a filled queue creates
 * the token, and the draw step gives it back later.
 */
#include "engine/script_hook.h"

#include "engine/core.h"
#include "engine/lua_glue.h"
#include "engine/path.h"
#include "engine/process.h"
#include "engine/script_services.h"

namespace dunvel::core {

namespace {

constexpr int32_t script_path_kind = 6;

void run_once(std::function<void()>& function) {
    // Taken out first: the call may set a new one.
    std::function<void()> taken = std::move(function);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly, and before
    // the call, so that a function set by the call survives.
    function = nullptr;
    if (taken) taken();
}

}  // namespace

has_adv_t::has_adv_t(core_t* core, string_t default_script) : default_script(std::move(default_script)), core(core) {}

has_adv_t::~has_adv_t() {
    run_once(pending_after);
    token.reset();
    if (script::script_host()) {
        if (lua_State* state = script::host_state()) lua::collect_garbage(state);
    }
}

void has_adv_t::keep_core_alive(life_list_t& life) {
    // A token already held is not added to the list a second time.
    if (requests.empty() || token) return;
    token = std::make_shared<int>(1);
    life.add(token);
}

bool has_adv_t::step(CProcess* process, advance_info& record, life_list_t& life) {
    if (!record.running) return false;
    keep_core_alive(life);
    // Decided before the after-function runs: a change of the stack it makes
    // takes effect at the next step.
    const bool on_top = CProcess::GetTopProcess() == process;
    // Runs even when the process is not on top; only the queue waits for that.
    run_once(pending_after);
    if (!on_top) return false;

    while (!requests.empty()) {
        request_t request = std::move(requests.front());
        // Popped before any callback runs, so requests appended by before() or by the label are
        // picked up by this same loop.
        requests.pop_front();
        pending_after = std::move(request.after);
        if (request.before) request.before();
        script::clear_skip_flag();
        if (script::skip_requested()) script::UpdateSkipState();
        const char* path = !request.script.empty() ? MakePathA(script_path_kind, request.script.c_str())
                                                   : default_script.c_str();
        if (script::CallScript(path ? path : "", request.label.c_str()) != 0) {
            // Requests still queued stay for a later step.
            stopped = 1;
            return true;
        }
    }
    return false;
}

void has_adv_t::draw_step(CProcess* process, life_list_t& life) {
    if (requests.empty()) {
        if (token && CProcess::GetTopProcess() == process) {
            // Input is suppressed once per token, since later draws find none.
            token.reset();
            if (core) core->suppress_input();
        }
        return;
    }
    keep_core_alive(life);
}

}  // namespace dunvel::core
