/*
 * Forwards the restore of saved controllers to one process-wide function pointer; with no maker,
 * or with neither value present, the result is a pair of null pointers.
 */
#include "battle/unit_controllers.h"

namespace dunvel::battle::logic {

namespace {
controller_maker_fn g_maker = nullptr;
}

log_t::~log_t() = default;

void log_t::save(::kdl::writer_t&) const {}

restored_controllers_t restore_controller(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value) {
    if (!g_maker || (!pc_value && !ai_value)) return {};
    return g_maker(pc_value, ai_value);
}

controller_maker_fn set_controller_maker(controller_maker_fn maker) {
    const controller_maker_fn previous = g_maker;
    g_maker = maker;
    return previous;
}

}  // namespace dunvel::battle::logic
