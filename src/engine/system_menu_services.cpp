#include "engine/system_menu_services.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace dunvel::system_menu {

namespace {

struct entry_t {
    listener_t callback;
    void* user;
    uint64_t serial;  // tells a re-added pair from the entry it replaced
};

struct listeners_t {
    std::vector<entry_t> entries;
    uint64_t next_serial = 0;
};

listeners_t& listeners() {
    static listeners_t list;
    return list;
}

bool still_listed(const entry_t& entry) {
    const auto& entries = listeners().entries;
    return std::any_of(entries.begin(), entries.end(), [&](const entry_t& e) { return e.serial == entry.serial; });
}

}  // namespace

void add_system_menu_listener(listener_t callback, void* user) {
    listeners_t& list = listeners();
    list.entries.push_back({callback, user, list.next_serial++});
}

void remove_system_menu_listener(listener_t callback, void* user) {
    auto& entries = listeners().entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const entry_t& e) { return e.callback == callback && e.user == user; });
    if (it != entries.end()) entries.erase(it);
}

void notify_system_menu(bool opened) {
    // A listener may add or remove listeners (a core may end in its callback):
    // walk a copy and skip entries that left meanwhile.
    std::vector<entry_t> snapshot = listeners().entries;
    if (!opened) std::reverse(snapshot.begin(), snapshot.end());
    for (const entry_t& entry : snapshot) {
        if (entry.callback && still_listed(entry)) entry.callback(opened, entry.user);
    }
}

void reset_system_menu_listeners() { listeners().entries.clear(); }

}  // namespace dunvel::system_menu
