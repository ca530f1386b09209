/*
 * Holds the single instances of the shell's shared state and the ordered list of top-level draws.
 * Objects enter the list by order; leaving it only clears their draw function, and the entry
 * itself stays.
 */
#include "app/shell_state.h"

#include <algorithm>

namespace {

ShellRunState run_state;
FrameClock frame_clock;
CursorAutoMoveState auto_move;

}  // namespace

ShellRunState& RunState() { return run_state; }
FrameClock& FrameClockState() { return frame_clock; }
CursorAutoMoveState& CursorAutoMove() { return auto_move; }

std::list<TopLevelDrawEntry>& TopLevelDrawList() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::list<TopLevelDrawEntry>;
    return *list;
}

namespace dunvel::camp {

// The cast is valid because enroll stored the pointer as a has_toplevel_draw_t; storing a derived
// pointer instead could break it under multiple inheritance.
void has_toplevel_draw_t::trampoline(void* object) { static_cast<has_toplevel_draw_t*>(object)->draw_toplevel(); }

void has_toplevel_draw_t::enroll(has_toplevel_draw_t* object, int32_t order) {
    auto& list = TopLevelDrawList();
    const TopLevelDrawEntry entry{order, static_cast<void*>(object), &trampoline};
    if (list.empty() || list.back().order <= order) {
        list.push_back(entry);
        return;
    }
    // With orders 1, 2, 5 in the list, a new 2 stops at the 5 and goes in before it.
    const auto above = std::upper_bound(list.begin(), list.end(), order,
                                        [](int32_t key, const TopLevelDrawEntry& e) { return key < e.order; });
    list.insert(above, entry);
}

bool has_toplevel_draw_t::unregister(has_toplevel_draw_t* object) {
    auto& list = TopLevelDrawList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->draw == &trampoline && it->object == static_cast<void*>(object)) {
            // The node stays, so iterators held by a walk over the list remain valid, and a
            // repeated call passes over it.
            it->draw = nullptr;
            return true;
        }
    }
    return false;
}

}  // namespace dunvel::camp

void ResetShellState() {
    run_state = ShellRunState();
    frame_clock = FrameClock();
    auto_move = CursorAutoMoveState();
    TopLevelDrawList().clear();
}
