#include "engine/system_menu_services.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunvel::system_menu {

namespace {

struct entry_t {
    listener_t callback;
    void* user;
    uint64_t stamp;
};

struct listeners_t {
    std::vector<entry_t> entries;
    bool changed = false;
    uint64_t serial = 0;
    int pending = 0;
};

listeners_t& listeners() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new listeners_t;
    return *list;
}

}  // namespace

bool add_system_menu_listener(listener_t callback, void* user) {
    listeners_t& list = listeners();
    // Stamp 0 is never a serial of a notification once one ran, and a
    // listener added during a notification is still to be called by it.
    list.entries.push_back({callback, user, 0});
    list.changed = true;
    return true;
}

bool remove_system_menu_listener(listener_t callback, void* user) {
    listeners_t& list = listeners();
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->callback == callback && it->user == user) {
            list.entries.erase(it);
            list.changed = true;
            return true;
        }
    }
    return false;
}

void notify_system_menu(bool opened, bool flag) {
    listeners_t& list = listeners();
    if (list.entries.empty()) return;
    const uint64_t serial = ++list.serial;
    list.changed = false;
    bool restart = true;
    while (restart) {
        restart = false;
        const std::size_t count = list.entries.size();
        for (std::size_t step = 0; step < count && step < list.entries.size(); ++step) {
            entry_t& entry = list.entries[opened ? step : list.entries.size() - 1 - step];
            if (entry.stamp == serial) continue;
            entry.stamp = serial;
            int value = 0;
            if (flag || !opened) {
                value = list.pending;
                list.pending = 0;
            }
            if (entry.callback) entry.callback(opened, flag, entry.user, value);
            if (list.changed) {
                // Indices moved: start again; the stamps skip whoever ran.
                list.changed = false;
                restart = true;
                break;
            }
        }
    }
}

void set_pending_value(int value) { listeners().pending = value; }

int pending_value() { return listeners().pending; }

void reset_system_menu_listeners() {
    listeners_t& list = listeners();
    list.entries.clear();
    list.changed = false;
    list.pending = 0;
}

}  // namespace dunvel::system_menu
