#include "engine/hook_slot.h"

#include <mutex>

namespace dunvel {
namespace {

// Function-local, so a slot constructed during static initialisation, in any
// file and any order, finds the list already made.
struct slot_list_t {
    std::mutex mutex;
    std::vector<const hook_slot_base*> slots;
};

slot_list_t& slot_list() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new slot_list_t;
    return *list;
}

}  // namespace

hook_slot_base::hook_slot_base(const char* name, filled_probe_t filled) : name_(name), filled_(filled) {
    slot_list_t& list = slot_list();
    const std::lock_guard lock(list.mutex);
    list.slots.push_back(this);
}

hook_slot_base::~hook_slot_base() {
    slot_list_t& list = slot_list();
    const std::lock_guard lock(list.mutex);
    std::erase(list.slots, this);
}

std::vector<hook_slot_state_t> hook_slots() {
    slot_list_t& list = slot_list();
    const std::lock_guard lock(list.mutex);
    std::vector<hook_slot_state_t> states;
    states.reserve(list.slots.size());
    for (const hook_slot_base* slot : list.slots) states.push_back({slot->name(), slot->filled()});
    return states;
}

}  // namespace dunvel
