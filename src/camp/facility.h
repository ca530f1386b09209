// The facility a camp is opened for (the camp proper, a shop, the refinery,
// the storage, the delivery box, the barn, the shortcut facility): it makes
// the camp's viewers and opens the first menu, and its two flags tell the
// camp system which process it keeps running underneath.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace dunvel::camp {

class system_t;
class balloon_viewer_t;

// What the camp system asks of the status viewer a facility makes: show the
// status of a unit (the current player when the camp opens).
class status_view_t {
public:
    virtual ~status_view_t() = default;
    virtual void show_unit(int32_t unit_id) = 0;
};

class facilitator_t {
public:
    virtual ~facilitator_t() = default;
    // Each viewer may stay null: the camp runs without it.
    virtual void make_status_viewer(std::shared_ptr<status_view_t>& out, system_t& system) = 0;
    // The money or youkon viewer.
    virtual void make_money_viewer(std::shared_ptr<void>& out, system_t& system) = 0;
    virtual void make_balloon_viewer(std::shared_ptr<balloon_viewer_t>& out, system_t& system) = 0;
    // Opens the facility's first menu.
    virtual void open(system_t& system) = 0;

    // The facility was opened by a script that takes the camp's requests
    // (shops and the other facilities the script opens).
    uint8_t script_requests = 0;
    // The camp proper was opened by the script (also called
    // `opened_by_script`): it keeps the "Script" process running underneath. With both flags clear (opened from the
    // dungeon) it keeps the "Battle" process running.
    uint8_t from_script = 0;
};

}  // namespace dunvel::camp
